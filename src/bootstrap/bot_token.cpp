#include "bootstrap/bot_token.hpp"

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
  return Fail(output::Error(std::move(message)).WithCause(std::move(failure)));
}

}  // namespace quarn::bootstrap
