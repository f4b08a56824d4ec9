// Which route yields the person's token, and the password login against the development server.
#include "auth/login.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/http_test_support.hpp"

namespace quarn::auth {
namespace {

using testing::SignInTest;

// Runs the token choice with the scene's prompter and a browser opener that only counts its calls,
// so a password test can show that the browser was left alone.
class PasswordLogin : public SignInTest {
 protected:
  output::Result<std::string> acquire(const LoginOptions& opts) {
    return AcquireHumanToken(
        base::Context::Background(), c, opts, prompter.get(),
        OAuthFlowOptions{
            .OpenBrowser = [this](const base::Context&, const std::string&) { ++browserOpened; }});
  }
  // Returns the first login in the server's list, so it suits tests that log in once. Without a
  // login it gives a JSON null, which equals none of the expected objects.
  nlohmann::json lastLoginBody() {
    for (const auto& r : srv.Requests()) {
      if (r.path == "/api/v2/login") return nlohmann::json::parse(r.body);
    }
    return nullptr;
  }
  int browserOpened = 0;
};

// The options also select the password route and hold full credentials, which shows that a given
// token wins over both. The blanks around it show that it is not trimmed.
TEST_F(PasswordLogin, AGivenTokenIsUsedAsItIsWithoutAskingOrSending) {
  auto token = acquire(
      {.Token = " tk-1 ", .UsePassword = true, .Username = "alice", .Password = " s3cret "});
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(*token, " tk-1 ");
  EXPECT_EQ(promptsWritten(), "");
  EXPECT_TRUE(srv.Requests().empty());
  EXPECT_EQ(browserOpened, 0);
}

TEST_F(PasswordLogin, AsksForWhatIsMissingAndTrimsOnlyTheUsername) {
  // Both answers wait in the pipe before anything reads it. The first line is trimmed to "alice";
  // the second keeps its blanks and so matches the scene's password " s3cret ".
  type("   alice \t\n s3cret \n");
  auto token = acquire({.UsePassword = true});
  ASSERT_TRUE(token) << token.error().message();
  // Not a terminal: the password is a plain line, and no newline follows its prompt.
  EXPECT_EQ(promptsWritten(), "Kolvano username: Kolvano password: ");
  // The whole body is compared, so this also checks that no passcode field is sent when none was
  // given.
  EXPECT_EQ(
      lastLoginBody(),
      (nlohmann::json{{"username", "alice"}, {"password", " s3cret "}, {"long_token", true}}));
  // Looking the token up in the server's data shows that it was issued to alice by a login, not
  // merely that some text came back.
  const auto issued = srv.Data().FindToken(*token);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->owner_id, alice);
  EXPECT_EQ(issued->origin, devserver::TokenOrigin::Login);
}

TEST_F(PasswordLogin, SendsTheOneTimePasscodeWhenGiven) {
  srv.Data().AddUser(
      devserver::User{.username = "tess", .password = "pw", .totp_passcode = "123456"});
  // The username is given, so the only line typed answers the password prompt.
  type("pw\n");
  auto token = acquire({.UsePassword = true, .Username = "tess", .TOTP = "123456"});
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(promptsWritten(), "Kolvano password: ");
  EXPECT_EQ(lastLoginBody(), (nlohmann::json{{"username", "tess"},
                                             {"password", "pw"},
                                             {"totp_passcode", "123456"},
                                             {"long_token", true}}));
}

// End of input counts as an empty answer, not a read error. Both reads therefore succeed and the
// check for empty fields refuses the login, which is why the error has no cause.
TEST_F(PasswordLogin, AClosedInputSendsNothing) {
  closeInput();
  auto token = acquire({.UsePassword = true});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), "username and password are required for password login");
  EXPECT_EQ(token.error().cause(), nullptr);
  EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(PasswordLogin, AnUnreadableInputNamesWhatWasBeingRead) {
  // A directory can be opened for reading, but read fails on it, which gives the prompter a real
  // error instead of end of input.
  const int dir = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  StdPrompter broken(dir, prompts);
  // The second case supplies the username, so its first read is the password's and the prefix must
  // change with it.
  for (const auto& [opts, prefix] :
       {std::pair{LoginOptions{.UsePassword = true}, "read username: "},
        std::pair{LoginOptions{.UsePassword = true, .Username = "alice"}, "read password: "}}) {
    auto token = AcquireHumanToken(base::Context::Background(), c, opts, &broken);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().code(), output::Code::AuthError);
    EXPECT_TRUE(token.error().message().starts_with(prefix)) << token.error().message();
    EXPECT_NE(token.error().cause(), nullptr);
  }
  close(dir);
  EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(PasswordLogin, AnAnswerWithoutATokenIsRefused) {
  // The status is a success, so the refusal has to come from the check on the token itself.
  srv.AddFault(devserver::Fault{
      .method = "POST", .path = "/api/v2/login", .status = 200, .body = R"({"token":""})"});
  auto token = acquire({.Username = "alice", .Password = " s3cret "});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), "login returned empty token");
}

TEST_F(PasswordLogin, TheServersRefusalComesBackAsTheClientMappedIt) {
  // With both fields given the password route needs neither UsePassword nor a prompt, so the error
  // comes from the login request.
  auto token = acquire({.Username = "alice", .Password = "wrong"});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_NE(token.error().message().find("wrong username or password"), std::string::npos)
      << token.error().message();
}

struct RouteCase {
  const char* name;
  LoginOptions opts;
  bool password;  // the password route is taken; otherwise the browser authorisation
};

// The base already derives from the test class, so only the parameter interface is added.
class RouteChoice : public PasswordLogin, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteChoice, FollowsTheOptionsGiven) {
  // Nothing can be typed or pasted, so the browser cases have to finish through the visited
  // address.
  closeInput();
  LoginOptions opts = GetParam().opts;
  // Captures the browser step's instructions, which would otherwise go to standard error, so that
  // their absence on the password route can be checked too.
  opts.Out = &out;
  auto token = AcquireHumanToken(
      base::Context::Background(), c, opts, prompter.get(),
      OAuthFlowOptions{.OpenBrowser = [this](const base::Context&, const std::string& url) {
        ++browserOpened;
        // Plays the person's browser: following the redirects carries the authorisation through
        // without anyone at the keyboard.
        testing::visit(url, /*follow=*/true);
      }});
  ASSERT_TRUE(token) << token.error().message();
  if (GetParam().password) {
    EXPECT_EQ(requestsTo("POST", "/api/v2/login"), 1u);
    EXPECT_EQ(browserOpened, 0);
    EXPECT_EQ(out.str(), "");
  } else {
    // The server's request list shows which route ran: the browser route exchanges its result at
    // the OAuth token path and never touches the password login.
    EXPECT_EQ(requestsTo("POST", "/api/v2/login"), 0u);
    EXPECT_EQ(requestsTo("POST", "/api/v2/oauth/token"), 1u);
    EXPECT_EQ(browserOpened, 1);
    EXPECT_NE(out.str().find("Opening your browser to authorize quarn:"), std::string::npos);
  }
}

// UsePassword is unset in all four cases: only the complete pair leads to the password route,
// while either field alone falls through to the browser. The case names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Options, RouteChoice,
                         ::testing::Values(RouteCase{"UsernameAndPassword",
                                                     {.Username = "alice", .Password = " s3cret "},
                                                     true},
                                           RouteCase{"UsernameAlone", {.Username = "alice"}, false},
                                           RouteCase{
                                               "PasswordAlone", {.Password = " s3cret "}, false},
                                           RouteCase{"Nothing", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::auth
