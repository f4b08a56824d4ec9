#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<BotUser> Client::CreateBotUser(const base::Context& ctx, std::string_view username,
                                      std::string_view name) {
  BotUserCreate body{std::string(username), std::string(name)};
  BotUser out;
  auto st = Do(ctx, "POST", "/user/bots", nullptr, body, &out);
  if (!st) {
    // An older server has no bot-user endpoint at all and answers 404.
    if (st.error().Has(output::Code::NotFound)) {
      return output::Fail(output::WrapAs(
          output::Code::BotUsersUnavailable, std::move(st.error()),
          "this Kolvano instance does not expose /user/bots — upgrade to a newer version"));
    }
    return output::Fail(std::move(st.error()));
  }
  return out;
}

Result<std::vector<BotUser>> Client::ListBotUsers(const base::Context& ctx) {
  return doListAll<BotUser>(*this, ctx, "/user/bots");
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
