#include "bootstrap/bot_token.hpp"

#include <gtest/gtest.h>

#include "devserver/server.hpp"

namespace quarn::bootstrap {
namespace {

// A store that holds what it is given, or refuses every write.
struct OneTokenStore : credentials::Store {
  explicit OneTokenStore(bool broken) : broken(broken) {}
  output::Result<std::string> Get(std::string_view, std::string_view) override { return held; }
  std::string Name() const override { return "test"; }
  output::Status Set(std::string_view, std::string_view, std::string_view token) override {
    if (broken) return Fail(output::Error("parse credentials.yml: line 1: expected a mapping"));
    held = std::string(token);
    return {};
  }
  output::Status CheckWritable() override { return {}; }
  bool broken;
  std::string held;
};

class StoreOrRevokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    auto& d = server.Data();
    person = d.AddUser({.username = "alice", .password = "secret"});
    bot = d.AddBot(person, "bot-web");
    asPerson = client::Client(server.BaseURL(), d.AddToken({.owner_id = person}));
  }

  client::APIToken mint() {
    client::APIToken request;
    request.Title = "quarn";
    request.Permissions = {{"tasks", {"read_all"}}};
    request.ExpiresAt = client::FarFuture;
    request.OwnerID = bot;
    auto minted = asPerson.CreateToken(ctx, request);
    EXPECT_TRUE(minted) << minted.error().message();
    return minted.value_or(client::APIToken{});
  }

  base::Context ctx = base::Context::Background();
  devserver::Server server;
  int64_t person = 0, bot = 0;
  client::Client asPerson{"", ""};
};

// Given a store that takes the token, it should be stored and stay valid on the server.
TEST_F(StoreOrRevokeTest, AStoredTokenStays) {
  OneTokenStore store(false);
  client::APIToken minted = mint();
  ASSERT_TRUE(StoreOrRevoke(ctx, asPerson, store, server.BaseURL(), "bot-web", minted));
  EXPECT_EQ(store.held, minted.Token);
  EXPECT_TRUE(server.Data().FindToken(minted.Token));
}

// Given a store that refuses the token, the token should be revoked on the server before the
// store's failure is returned: no working token is left that nobody holds.
TEST_F(StoreOrRevokeTest, ATokenThatCannotBeStoredIsRevoked) {
  OneTokenStore store(true);
  client::APIToken minted = mint();
  auto stored = StoreOrRevoke(ctx, asPerson, store, server.BaseURL(), "bot-web", minted);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "parse credentials.yml: line 1: expected a mapping");
  EXPECT_FALSE(server.Data().FindToken(minted.Token));
}

class MintBotTokenTest : public StoreOrRevokeTest {
 protected:
  output::Status mintFor(int64_t owner, credentials::Store& store, const MintWording& wording) {
    return MintBotToken(ctx, asPerson, store, server.BaseURL(), "bot-web", owner, "quarn for Web",
                        wording);
  }

  // init names the step that failed; login passes the failure on as it is.
  const MintWording named{.NoPermissions = "no permissions",
                          .NoPlaintext = "no plaintext",
                          .MintFailed = "mint bot token",
                          .StoreFailed = "store bot token"};
  const MintWording plain{
      .NoPermissions = "none", .NoPlaintext = "nothing", .MintFailed = "", .StoreFailed = ""};
};

// Given a server that offers permissions, the bot should get a working token that the store
// holds, titled as asked and owned by the bot.
TEST_F(MintBotTokenTest, TheBotsNewTokenIsStored) {
  OneTokenStore store(false);
  ASSERT_TRUE(mintFor(bot, store, named));
  auto token = server.Data().FindToken(store.held);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->owner_id, bot);
  EXPECT_EQ(token->title, "quarn for Web");
  EXPECT_TRUE(token->permissions && !token->permissions->empty());
}

// Each failing step ends minting with the command's own wording, and leaves no token behind
// that nobody holds.
TEST_F(MintBotTokenTest, FailuresReadAsTheCommandWordsThem) {
  OneTokenStore broken(true);
  const std::string storeFailure = "parse credentials.yml: line 1: expected a mapping";
  auto stored = mintFor(bot, broken, named);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "store bot token: " + storeFailure);
  EXPECT_EQ(stored.error().code(), Code::Unknown);
  stored = mintFor(bot, broken, plain);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), storeFailure);
  EXPECT_EQ(stored.error().code(), Code::None);

  OneTokenStore store(false);
  auto refused = mintFor(bot + 1000, store, named);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("mint bot token: "))
      << refused.error().message();
  EXPECT_EQ(refused.error().code(), Code::Unknown);
  auto refusedPlain = mintFor(bot + 1000, store, plain);
  ASSERT_FALSE(refusedPlain);
  EXPECT_EQ(refused.error().message(), "mint bot token: " + refusedPlain.error().message());

  server.Data().SetRouteTable(nlohmann::json::object());
  for (const MintWording* wording : {&named, &plain}) {
    auto none = mintFor(bot, store, *wording);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), wording->NoPermissions);
    EXPECT_EQ(none.error().code(), Code::Unknown);
  }
  EXPECT_EQ(store.held, "");
}

}  // namespace
}  // namespace quarn::bootstrap
