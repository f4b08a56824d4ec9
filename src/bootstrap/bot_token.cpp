/*
 * Requests a token for a bot with the person's client and puts it in the credential store.
 * MintBotToken reads the routes, derives the permissions, creates the token and hands it to
 * StoreOrRevoke, which deletes it from the server when the store refuses it. A failing step ends
 * the sequence, and the two wording fields passed to inContext decide how request and storage
 * failures read.
 */
#include "bootstrap/bot_token.hpp"

#include "client/routes.hpp"

namespace quarn::bootstrap {

output::Status StoreOrRevoke(const base::Context& ctx, client::Client& asPerson,
                             credentials::Store& store, const std::string& server,
                             const std::string& account, const client::APIToken& minted) {
  auto stored = store.Set(server, account, minted.Token);
  if (stored) return {};
  auto revoked = asPerson.DeleteToken(ctx, minted.ID);
  if (revoked) return stored;
  output::Error failure = std::move(stored.error());
  std::string message = fmt::format(
      "{} (the new token #{} could not be revoked either: {} — revoke it in "
      "Kolvano's settings)",
      failure.message(), minted.ID, revoked.error().message());
  // The message carries minted.ID so that the person can find the token by hand, and the store's
  // failure stays attached as the cause.
  return Fail(output::Error(std::move(message)).WithCause(std::move(failure)));
}

namespace {

output::Error inContext(output::Error failure, std::string_view context) {
  if (context.empty()) return failure;
  return output::WrapAs(Code::Unknown, std::move(failure), "{}: {}", context, failure);
}

}  // namespace

output::Status MintBotToken(const base::Context& ctx, client::Client& asPerson,
                            credentials::Store& store, const std::string& server,
                            const std::string& botUsername, int64_t botUserID,
                            const std::string& title, const MintWording& wording) {
  auto routes = asPerson.Routes(ctx);
  if (!routes) {
    return Fail(output::WrapAs(Code::Unknown, std::move(routes.error()), "fetch /routes: {}",
                               routes.error()));
  }
  client::APIToken request;
  request.Title = title;
  request.Permissions = client::PermissionsForBot(*routes);
  // Checked before CreateToken, so routes that give the bot nothing leave no token on the server.
  if (request.Permissions.empty())
    return Fail(output::New(Code::Unknown, "{}", wording.NoPermissions));
  request.ExpiresAt = client::FarFuture;
  // The owner makes this the bot's token, although asPerson sends the request.
  request.OwnerID = botUserID;
  auto minted = asPerson.CreateToken(ctx, request);
  if (!minted) return Fail(inContext(std::move(minted.error()), wording.MintFailed));
  if (minted->Token.empty()) return Fail(output::New(Code::Unknown, "{}", wording.NoPlaintext));
  auto stored = StoreOrRevoke(ctx, asPerson, store, server, botUsername, *minted);
  if (!stored) return Fail(inContext(std::move(stored.error()), wording.StoreFailed));
  return {};
}

}  // namespace quarn::bootstrap
