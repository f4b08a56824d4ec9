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

}  // namespace
}  // namespace quarn::bootstrap
