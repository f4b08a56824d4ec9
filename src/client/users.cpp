#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

namespace {

// An older server has no bot-user endpoint at all and answers 404 to the listing and the
// creation alike; saying so beats a bare "404 Not Found". Any other failure stays as it is.
output::Error botUsersFailure(output::Error e) {
  if (!e.Has(output::Code::NotFound)) return e;
  return output::WrapAs(
      output::Code::BotUsersUnavailable, std::move(e),
      "this Kolvano instance does not expose /user/bots — upgrade to a newer version");
}

}  // namespace

Result<BotUser> Client::CreateBotUser(const base::Context& ctx, std::string_view username,
                                      std::string_view name) {
  BotUserCreate body{std::string(username), std::string(name)};
  BotUser out;
  auto st = Do(ctx, "POST", "/user/bots", nullptr, body, &out);
  if (!st) return output::Fail(botUsersFailure(std::move(st.error())));
  return out;
}

Result<std::vector<BotUser>> Client::ListBotUsers(const base::Context& ctx) {
  auto bots = doListAll<BotUser>(*this, ctx, "/user/bots");
  if (!bots) return output::Fail(botUsersFailure(std::move(bots.error())));
  return bots;
}

Result<std::optional<BotUser>> Client::FindMyBotByUsername(const base::Context& ctx,
                                                           std::string_view username) {
  QUARN_TRY(auto bots, ListBotUsers(ctx));
  for (auto& bot : bots) {
    if (bot.Username == username) return std::optional<BotUser>(std::move(bot));
  }
  return std::optional<BotUser>();
}

}  // namespace quarn::client
