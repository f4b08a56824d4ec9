// Signing in and credentials over HTTP: /info, password login with TOTP, the OAuth
// authorization-code flow with PKCE, bot users and minted tokens.
#include "devserver/permissions.hpp"
#include "devserver/pkce.hpp"
#include "devserver/test_support.hpp"

namespace quarn::devserver {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::ServerTest;

// The whole JSON object is compared, so an added, missing or renamed key fails the test just as a
// wrong value does. The frontend URL is set first because the answer must echo it.
TEST_F(ServerTest, InfoDescribesTheServer) {
  d().SetFrontendURL("https://kolvano.example");
  const Answer a = Get("/api/v2/info", "");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json,
            (json{{"version", "v0.24.1-dev"},
                  {"frontend_url", "https://kolvano.example"},
                  {"motd", ""},
                  {"link_sharing_enabled", true},
                  {"registration_enabled", false},
                  {"auth",
                   {{"local", {{"enabled", true}}},
                    {"openid_connect", {{"enabled", false}, {"providers", json::array()}}}}}}));
}

// One row of the login table. The body is posted as it stands, and its username is read again to
// check whom the new token belongs to. The message is looked at when the status is not 200, so the
// success rows leave it blank.
struct LoginCase {
  const char* name;
  json body;
  int status;
  const char* message;  // expected message of a refusal
};

// Adds two accounts that the login table needs besides alice: tess, whose password alone is not
// enough because she has a TOTP passcode, and a bot, which is created without a password.
class Login : public ServerTest, public ::testing::WithParamInterface<LoginCase> {
 protected:
  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base one has to be called by hand,
    // before the fixture is used.
    ServerTest::SetUp();
    d().AddUser(User{.username = "tess", .password = "pw", .totp_passcode = "123456"});
    d().AddBot(alice, "bot-web");
  }
};

// A refusal ends the test after its message is checked. On success the token is put to use: the
// server must recognise its holder as the user who logged in, and the stored token must carry the
// Login origin.
TEST_P(Login, AnswersATokenOnlyForTheRightCredentials) {
  const Answer a = Post("/api/v2/login", "", GetParam().body);
  EXPECT_EQ(a.status, GetParam().status) << a.text;
  if (a.status != 200) {
    EXPECT_EQ(a.Message(), GetParam().message);
    return;
  }
  const std::string token = a.json["token"];
  const Answer me = Get("/api/v2/user", token);
  EXPECT_EQ(me.json["username"], GetParam().body["username"]);
  EXPECT_EQ(d().FindToken(token)->origin, TokenOrigin::Login);
}

// A wrong password, an unknown user and a bot all get the same message, so the answer does not
// reveal which usernames exist. The TOTP messages differ, and their rows send the right password.
// The lambda turns the row's name into the test's suffix, as in
// Credentials/Login.AnswersATokenOnlyForTheRightCredentials/TOTPWrong, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Credentials, Login,
    ::testing::Values(
        LoginCase{"Password",
                  {{"username", "alice"}, {"password", "secret"}, {"long_token", true}},
                  200,
                  ""},
        LoginCase{"WrongPassword",
                  {{"username", "alice"}, {"password", "nope"}},
                  401,
                  "wrong username or password"},
        LoginCase{"UnknownUser",
                  {{"username", "zed"}, {"password", "secret"}},
                  401,
                  "wrong username or password"},
        LoginCase{"BotsHaveNoPassword",
                  {{"username", "bot-web"}, {"password", "x"}},
                  401,
                  "wrong username or password"},
        LoginCase{
            "MissingPassword", {{"username", "alice"}}, 400, "username and password are required"},
        LoginCase{"TOTPMissing",
                  {{"username", "tess"}, {"password", "pw"}},
                  401,
                  "a TOTP passcode is required for this account"},
        LoginCase{"TOTPWrong",
                  {{"username", "tess"}, {"password", "pw"}, {"totp_passcode", "1"}},
                  401,
                  "invalid TOTP passcode"},
        LoginCase{"TOTPRight",
                  {{"username", "tess"}, {"password", "pw"}, {"totp_passcode", "123456"}},
                  200,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The browser side of the OAuth flow: /oauth/authorize answers with a redirect.
class OAuthTest : public ServerTest {
 protected:
  // The secret half of PKCE: authorize() sends just its S256 challenge, while exchange() sends the
  // verifier itself for the server to hash and compare.
  static constexpr const char* kVerifier =
      "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXkdBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  static constexpr const char* kRedirect = "http://127.0.0.1:45678/callback";

  // The query of the redirect's Location, decoded.
  httplib::Params authorize(const std::string& challenge_method = "S256",
                            const std::string& redirect = kRedirect) {
    // httplib clients do not follow redirects by default. The 302 therefore comes back here to be
    // inspected, and nothing needs to listen at the redirect address.
    httplib::Client cli(srv.BaseURL());
    // The challenge is computed with S256 whatever challenge_method says, so a call with "plain"
    // changes the declared method alone.
    const httplib::Params q = {{"client_id", "quarn-cli"},
                               {"code_challenge", S256Challenge(kVerifier)},
                               {"code_challenge_method", challenge_method},
                               {"redirect_uri", redirect},
                               {"response_type", "code"},
                               {"state", "st-1"}};
    auto res = cli.Get("/oauth/authorize?" + httplib::detail::params_to_query_str(q));
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    const std::string location = res->get_header_value("Location");
    // Errors are expected to travel by redirect as well, so this holds for denied requests too.
    // The appended "?" makes the redirect address match in full, not merely as the start of a
    // longer path.
    EXPECT_TRUE(location.starts_with(std::string(redirect) + "?")) << location;
    httplib::Params params;
    const std::string query = location.substr(location.find('?') + 1);
    httplib::detail::parse_query_text(query, params);
    return params;
  }

  // Trades a code for a token. The redirect is sent again because it must equal the one given to
  // authorize(); callers pass another one, or another verifier, to provoke a refusal. The answer
  // is returned unchecked so that they can examine it.
  Answer exchange(const std::string& code, const std::string& verifier,
                  const std::string& redirect = kRedirect) {
    return Post("/api/v2/oauth/token", "",
                {{"grant_type", "authorization_code"},
                 {"code", code},
                 {"client_id", "quarn-cli"},
                 {"redirect_uri", redirect},
                 {"code_verifier", verifier}});
  }
};

TEST_F(OAuthTest, TheRightVerifierGetsATokenForThePersonWhoApproved) {
  const auto q = authorize();
  ASSERT_EQ(q.count("code"), 1u);
  EXPECT_EQ(q.find("state")->second, "st-1");
  const Answer a = exchange(q.find("code")->second, kVerifier);
  ASSERT_EQ(a.status, 200) << a.text;
  EXPECT_EQ(a.json["token_type"], "bearer");
  EXPECT_EQ(a.json["expires_in"], 3600);
  // authorize() names no user, so the approval is the server's own doing; this shows that it was
  // given on behalf of alice.
  EXPECT_EQ(Get("/api/v2/user", a.json["access_token"]).json["id"], alice);
}

TEST_F(OAuthTest, AWrongVerifierIsRefusedAndSpendsTheCode) {
  const std::string code = authorize().find("code")->second;
  const Answer bad = exchange(code, std::string(kVerifier) + "x");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Message(), "code_verifier does not match the code challenge");
  EXPECT_EQ(bad.json["error"], "invalid_grant");
  // The same code with the right verifier would have succeeded on a first try, as the test above
  // shows. A 400 here means the failed attempt used the code up.
  EXPECT_EQ(exchange(code, kVerifier).status, 400);
}

TEST_F(OAuthTest, TheRedirectURIMustMatchTheAuthorization) {
  const std::string code = authorize().find("code")->second;
  // Just the port differs from the authorized redirect, 1 instead of 45678, and that is enough for
  // a refusal.
  EXPECT_EQ(exchange(code, kVerifier, "http://127.0.0.1:1/callback").status, 400);
  EXPECT_EQ(exchange("not-a-code", kVerifier).status, 400);
  // The body carries no code either, yet the error concerns the grant type, so that is what the
  // server reports first.
  EXPECT_EQ(Post("/api/v2/oauth/token", "", {{"grant_type", "password"}}).json["error"],
            "unsupported_grant_type");
}

TEST_F(OAuthTest, ADeniedOrMalformedAuthorizationComesBackWithAnError) {
  // This runs before the denial is set, so the error can come from the challenge method alone.
  const auto plain = authorize("plain");
  EXPECT_EQ(plain.find("error")->second, "invalid_request");
  EXPECT_EQ(plain.count("code"), 0u);

  d().SetOAuthDenial("access_denied", "the user said no");
  const auto denied = authorize();
  EXPECT_EQ(denied.find("error")->second, "access_denied");
  EXPECT_EQ(denied.find("error_description")->second, "the user said no");
  EXPECT_EQ(denied.find("state")->second, "st-1");
  EXPECT_EQ(denied.count("code"), 0u);

  // With no redirect_uri there is nowhere to send the browser, so the error arrives as a direct
  // 400 instead of a 302.
  const Answer no_redirect = Get("/oauth/authorize?client_id=quarn-cli", "");
  EXPECT_EQ(no_redirect.status, 400);
  EXPECT_EQ(no_redirect.Message(), "redirect_uri is required");
}

TEST_F(ServerTest, BotsBelongToTheirCreatorAndNamesAreUnique) {
  // Bob and his bot exist beforehand so that the lists below prove something: alice must see one
  // bot, not two.
  const int64_t bob = d().AddUser(User{.username = "bob"});
  d().AddBot(bob, "bot-bobs");
  const Answer created = Post("/api/v2/user/bots", alice_token,
                              {{"username", "bot-web"}, {"name", "quarn bot for Web"}});
  ASSERT_EQ(created.status, 201) << created.text;
  EXPECT_EQ(created.json["username"], "bot-web");
  EXPECT_EQ(created.json["name"], "quarn bot for Web");
  const auto bots = d().Bots(alice);
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].id, created.json["id"]);

  const Answer listed = Get("/api/v2/user/bots", alice_token);
  ASSERT_EQ(listed.json["items"].size(), 1u);
  EXPECT_EQ(listed.json["items"][0]["username"], "bot-web");

  // Bots and people share one set of usernames: the three are alice's own bot, another user's bot
  // and a person. "bob" must be reported as taken even though it also lacks the bot- prefix.
  for (const char* taken : {"bot-web", "bot-bobs", "bob"}) {
    const Answer a = Post("/api/v2/user/bots", alice_token, {{"username", taken}});
    EXPECT_EQ(a.status, 400) << taken;
    EXPECT_NE(a.Message().find("username already exists"), std::string::npos) << a.Message();
  }
  // In order: no prefix, nothing after the prefix, an upper-case letter, a space, and a name of
  // the link-share form.
  for (const char* invalid : {"web", "bot-", "bot-Web", "bot-my web", "bot-link-share-7"}) {
    EXPECT_EQ(Post("/api/v2/user/bots", alice_token, {{"username", invalid}}).status, 400)
        << invalid;
  }
  // "bot-sub" is well formed and unused, so the 403 is due to the caller: a bot may not create
  // bots.
  const std::string bot_token = d().AddToken(Token{.owner_id = bots[0].id});
  EXPECT_EQ(Post("/api/v2/user/bots", bot_token, {{"username", "bot-sub"}}).status, 403);
}

TEST_F(ServerTest, AServerWithoutBotUsersAnswers404) {
  d().SetBotUsersAvailable(false);
  EXPECT_EQ(Post("/api/v2/user/bots", alice_token, {{"username", "bot-web"}}).status, 404);
  EXPECT_EQ(Get("/api/v2/user/bots", alice_token).status, 404);
  // Checks the stored state as well, since a 404 alone would not show that the refused POST
  // created nothing.
  EXPECT_TRUE(d().Bots(alice).empty());
  d().SetBotUsersAvailable(true);
  EXPECT_EQ(Get("/api/v2/user/bots", alice_token).status, 200);
}

// Sharing the project with the bot gives it access, so that a 403 seen with its token reflects the
// token's permissions and not a project it cannot reach.
class TokensTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    SeedBoard();
    bot = d().AddBot(alice, "bot-web");
    d().ShareProject(project, bot);
  }

  // Owner and permissions vary between tests. The distant expiry keeps expiry checks out of the
  // way; the test of a past date overwrites that field.
  json tokenBody(int64_t owner, json permissions) {
    return {{"title", "quarn for Web"},
            {"permissions", std::move(permissions)},
            {"expires_at", "9999-12-31T00:00:00Z"},
            {"owner_id", owner},
            {"created", "0001-01-01T00:00:00Z"}};
  }

  int64_t bot = 0;
};

TEST_F(TokensTest, AMintedTokenWorksWithExactlyItsPermissions) {
  // nlohmann::json reads a list of pairs that start with a string as an object and other lists as
  // arrays, giving {"tasks":["read_one","read_all"],"projects":["read_one"]}.
  const json perms = {{"tasks", {"read_one", "read_all"}}, {"projects", {"read_one"}}};
  const Answer minted = Post("/api/v2/tokens", alice_token, tokenBody(bot, perms));
  ASSERT_EQ(minted.status, 201) << minted.text;
  const std::string text = minted.json["token"];
  EXPECT_TRUE(text.starts_with("tk_"));
  EXPECT_EQ(minted.json["owner_id"], bot);
  EXPECT_EQ(minted.json["permissions"], perms);
  EXPECT_EQ(minted.json["expires_at"], "9999-12-31T00:00:00Z");

  const auto stored = d().FindToken(text);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->origin, TokenOrigin::Minted);
  EXPECT_EQ(stored->owner_id, bot);
  EXPECT_EQ(*stored->permissions,
            (Permissions{{"projects", {"read_one"}}, {"tasks", {"read_one", "read_all"}}}));

  // Reading the project and listing its tasks are granted. Creating a task is not, and neither is
  // listing projects, because projects has read_one without read_all. The token's own user can be
  // read with no permission for it.
  const std::string p = "/api/v2/projects/" + std::to_string(project);
  EXPECT_EQ(Get(p, text).status, 200);
  EXPECT_EQ(Get(p + "/tasks", text).status, 200);
  EXPECT_EQ(Post(p + "/tasks", text, {{"title", "x"}}).status, 403);
  EXPECT_EQ(Get("/api/v2/projects", text).status, 403);
  EXPECT_EQ(Get("/api/v2/user", text).json["username"], "bot-web");
}

TEST_F(TokensTest, TokensAreOnlyForTheCallerAndTheCallersBots) {
  const int64_t bob = d().AddUser(User{.username = "bob"});
  const int64_t bobs_bot = d().AddBot(bob, "bot-bob");
  const json perms = {{"tasks", {"read_one"}}};
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bobs_bot, perms)).status, 403);
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bob, perms)).status, 403);
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(alice, perms)).status, 201);
  // Owner 0 stands for the caller, so the token ends up belonging to alice.
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(0, perms)).json["owner_id"], alice);
}

TEST_F(TokensTest, PermissionsMustComeFromTheRouteTable) {
  // Four refusals: no groups at all, a group with an empty list, an unknown group, and an unknown
  // permission in a known group.
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bot, json::object())).status, 400);
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bot, {{"tasks", json::array()}})).status,
            400);
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bot, {{"spaceships", {"fly"}}})).status,
            400);
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bot, {{"tasks", {"fly"}}})).status, 400);
  // The permissions are valid here, leaving the past expiry as the reason for the 400.
  json past = tokenBody(bot, {{"tasks", {"read_one"}}});
  past["expires_at"] = "2001-01-01T00:00:00Z";
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, past).status, 400);

  // tasks/read_one is accepted elsewhere in these tests. Its refusal once the table is empty shows
  // that permissions are checked against the current table, not a fixed list.
  d().SetRouteTable(json::object());
  EXPECT_EQ(Get("/api/v2/routes", alice_token).json, json::object());
  EXPECT_EQ(Post("/api/v2/tokens", alice_token, tokenBody(bot, {{"tasks", {"read_one"}}})).status,
            400);
  // None of the refused requests may have left a token behind. Checking the origin lets the tokens
  // the fixture created itself pass.
  for (const auto& t : d().Tokens()) EXPECT_NE(t.origin, TokenOrigin::Minted);
}

}  // namespace
}  // namespace quarn::devserver
