// The browser authorisation end to end: the flow's loopback server, the development server's
// authorization page and token endpoint (which checks the PKCE proof), over real loopback HTTP.
#include "auth/oauth.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "auth/callback.hpp"
#include "auth/http_test_support.hpp"
#include "base/process.hpp"
#include "devserver/pkce.hpp"

namespace quarn::auth {
namespace {

using namespace std::chrono_literals;
using testing::Page;
using testing::splitURL;
using testing::visit;

std::string queryOf(const std::string& url) { return url.substr(url.find('?') + 1); }

std::string param(const std::string& url, const std::string& key) {
  auto values = parseFormQuery(queryOf(url));
  return values ? firstValue(*values, key) : std::string();
}

bool canConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

int portOf(const std::string& redirectURI) {
  return std::stoi(splitURL(redirectURI).first.substr(std::string("http://127.0.0.1:").size()));
}

std::string announcement(const std::string& url) {
  return "\nOpening your browser to authorize quarn:\n  " + url +
         "\n\nIf the browser doesn't open, open the URL above in any browser. When it\n"
         "runs on another machine, it ends on a 127.0.0.1 page that fails to load:\n"
         "copy that page's full URL from the address bar and paste it below.\n\n";
}

// A browser in a test: it is handed the authorization URL on the flow's opener thread and does
// what the test says with it; what it saw is read after the flow returned.
class OAuthFlow : public testing::SignInTest {
 protected:
  using Act = std::function<void(const std::string& url)>;

  output::Result<std::string> run(Act act, base::Duration limit = loopbackTimeout,
                                  const base::Context& ctx = base::Context::Background()) {
    OAuthFlowOptions flow{.Timeout = limit,
                          .OpenBrowser = [this, act](const base::Context&, const std::string& url) {
                            {
                              std::lock_guard lock(mu);
                              authURL = url;
                            }
                            act(url);
                          }};
    return runOAuthFlow(ctx, c, *prompter, &out, flow);
  }

  // Follows the authorization URL to the loopback callback, as a local browser does.
  Act follow() {
    return [this](const std::string& url) { page = visit(url, /*follow=*/true); };
  }

  // The URL the authorization page redirects to, without going there.
  static std::string redirectFrom(const std::string& url) {
    const Page res = visit(url, /*follow=*/false);
    EXPECT_EQ(res.status, 302);
    return res.Header("location");
  }

  std::string redirectURI() { return param(authURL, "redirect_uri"); }

  std::mutex mu;
  std::string authURL;
  Page page;
};

TEST_F(OAuthFlow, TheBrowserComesBackAndTheCodeIsExchangedWithTheProof) {
  auto token = run(follow());
  ASSERT_TRUE(token) << token.error().message();

  const auto issued = srv.Data().FindToken(*token);
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->owner_id, alice);
  EXPECT_EQ(issued->origin, devserver::TokenOrigin::OAuth);

  ASSERT_NE(page.status, 0);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("quarn is authorized"), std::string::npos);
  // The announcement, then the empty line that ends the pending paste prompt's line.
  EXPECT_EQ(out.str(), announcement(authURL) + "\n");

  // What reached the token endpoint belongs to this authorization.
  nlohmann::json exchange;
  for (const auto& r : srv.Requests()) {
    if (r.path == "/api/v2/oauth/token") exchange = nlohmann::json::parse(r.body);
  }
  EXPECT_EQ(exchange["grant_type"], "authorization_code");
  EXPECT_EQ(exchange["client_id"], "quarn-cli");
  EXPECT_EQ(exchange["redirect_uri"], redirectURI());
  EXPECT_EQ(devserver::S256Challenge(exchange["code_verifier"].get<std::string>()),
            param(authURL, "code_challenge"));

  // Nothing of standard input was taken, and the port is released.
  type("next answer\n");
  EXPECT_EQ(prompter->ReadLine("").value(), "next answer");
  EXPECT_FALSE(canConnect(portOf(redirectURI())));
}

TEST_F(OAuthFlow, TheAuthorizationURLNamesTheLoopbackListener) {
  auto token = run(follow());
  ASSERT_TRUE(token) << token.error().message();
  const std::string redirect = redirectURI();
  ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  EXPECT_TRUE(redirect.ends_with("/callback")) << redirect;
  const std::string port = std::to_string(portOf(redirect));
  EXPECT_EQ(authURL, srv.BaseURL() + "/oauth/authorize?client_id=quarn-cli&code_challenge=" +
                         param(authURL, "code_challenge") +
                         "&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                         port + "%2Fcallback&response_type=code&state=" + param(authURL, "state"));
  EXPECT_EQ(param(authURL, "state").size(), 32u);
}

TEST_F(OAuthFlow, TheDefaultOpenerRunsTheFirstOpenerOnThePath) {
  if (!base::LookPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
  // A stand-in for xdg-open that records its arguments and fetches the page as a browser would.
  const auto dir =
      std::filesystem::temp_directory_path() / ("quarn-opener-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto script = dir / "xdg-open";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\n"
         "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\n"
         "exec curl --noproxy '*' -sSL -o /dev/null \"$1\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);

  // The default opener, with a limit that only matters when the opener fails.
  auto token = runOAuthFlow(base::Context::Background(), c, *prompter, &out,
                            OAuthFlowOptions{.Timeout = std::chrono::minutes(1)});

  setenv("PATH", saved.c_str(), 1);
  std::ifstream args(dir / "args");
  std::string argc, argv1;
  std::getline(args, argc);
  std::getline(args, argv1);
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(srv.Data().FindToken(*token)->origin, devserver::TokenOrigin::OAuth);
  EXPECT_EQ(argc, "1");
  EXPECT_TRUE(argv1.starts_with(srv.BaseURL() + "/oauth/authorize?client_id=quarn-cli&")) << argv1;
  EXPECT_EQ(out.str(), announcement(argv1) + "\n");
}

struct PasteCase {
  const char* name;
  // What the user types, given the URL the browser ended on.
  std::function<std::string(const std::string&)> typed;
};

class PastedRedirect : public OAuthFlow, public ::testing::WithParamInterface<PasteCase> {};

// The browser runs elsewhere: it never reaches the loopback listener, and the user pastes the
// address it ended on.
TEST_P(PastedRedirect, IsAcceptedWithoutTheListener) {
  auto token = run([this](const std::string& url) {
    type("\n   \n" + GetParam().typed(redirectFrom(url)) + "\n");
  });
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(srv.Data().FindToken(*token)->origin, devserver::TokenOrigin::OAuth);
  // Empty lines ask again.
  EXPECT_EQ(promptsWritten(), "Redirect URL: Redirect URL: Redirect URL: ");
  // No callback arrived, so no empty line followed the announcement.
  EXPECT_EQ(out.str(), announcement(authURL));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PastedRedirect,
    ::testing::Values(PasteCase{"WholeURL", [](const std::string& u) { return "  " + u + " "; }},
                      PasteCase{"QueryOnly", [](const std::string& u) { return queryOf(u); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DenialCase {
  const char* name;
  const char* description;
  const char* message;
  const char* shown;  // in the browser's page
};

class Denied : public OAuthFlow, public ::testing::WithParamInterface<DenialCase> {};

TEST_P(Denied, TheRefusalReachesBothTheBrowserAndTheCaller) {
  srv.Data().SetOAuthDenial("access_denied", GetParam().description);
  closeInput();
  auto token = run(follow());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), GetParam().message);

  ASSERT_NE(page.status, 0);
  EXPECT_EQ(page.status, 400);
  EXPECT_NE(page.body.find(std::string("<p>") + GetParam().shown + "</p>"), std::string::npos)
      << page.body;
  EXPECT_EQ(requestsTo("POST", "/api/v2/oauth/token"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Denied,
    ::testing::Values(DenialCase{"WithDescription", "<b>no</b> & \"never\"",
                                 "authorization failed: <b>no</b> & \"never\"",
                                 "authorization failed: &lt;b&gt;no&lt;/b&gt; &amp; "
                                 "&#34;never&#34;"},
                      DenialCase{"WithoutDescription", "", "authorization failed: access_denied",
                                 "authorization failed: access_denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OAuthFlow, AForgedStateIsRefusedBeforeAnyExchange) {
  auto token = run([this](const std::string& url) {
    std::string redirect = redirectFrom(url);
    const std::string state = param(redirect, "state");
    redirect.replace(redirect.find("state=" + state), 6 + state.size(), "state=forged");
    page = visit(redirect, /*follow=*/false);
  });
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), "state mismatch on OAuth callback (possible CSRF)");
  // The page only reflects the authorization server's own answer.
  ASSERT_NE(page.status, 0);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(requestsTo("POST", "/api/v2/oauth/token"), 0u);
}

TEST_F(OAuthFlow, OtherRequestsToTheListenerLeaveTheFlowWaiting) {
  auto token = run([this](const std::string& url) {
    const std::string callback = param(url, "redirect_uri");
    const Page post =
        testing::fetch(callback + "?code=stolen&state=" + param(url, "state"), "POST");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.Header("allow"), "GET");
    const Page icon = testing::fetch(splitURL(callback).first + "/favicon.ico");
    EXPECT_EQ(icon.status, 404);
    page = visit(url, /*follow=*/true);
  });
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(srv.Data().FindToken(*token)->origin, devserver::TokenOrigin::OAuth);
}

TEST_F(OAuthFlow, AClosedInputStopsOnlyThePasteReader) {
  closeInput();
  auto token = run([this](const std::string& url) {
    // The callback arrives only once the reader has met the end of the input.
    while (promptsWritten().empty()) std::this_thread::yield();
    page = visit(url, /*follow=*/true);
  });
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(promptsWritten(), "Redirect URL: ");
}

TEST_F(OAuthFlow, NothingWithinTheLimitEndsTheFlowAndReleasesThePort) {
  auto token = run([](const std::string&) {}, 300ms);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(),
            "OAuth flow timed out after 300ms — re-run with --use-password or --token");
  EXPECT_EQ(token.error().cause(), nullptr);
  EXPECT_FALSE(canConnect(portOf(redirectURI())));
  // The reader gave up its wait without taking anything from the input.
  type("later\n");
  EXPECT_EQ(prompter->ReadLine("").value(), "later");
}

TEST_F(OAuthFlow, TheCallersCancellationEndsTheWaitWithItsOwnError) {
  closeInput();
  const base::Context ctx = base::Context::Background().WithCancel();
  auto token = run(
      [this, ctx](const std::string&) {
        while (promptsWritten().empty()) std::this_thread::yield();
        ctx.Cancel();
      },
      1h, ctx);
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().Is(base::ErrCanceled)) << token.error().message();
  EXPECT_FALSE(token.error().coded());
}

TEST_F(OAuthFlow, AnExchangeWithoutAnAccessTokenIsRefused) {
  srv.AddFault(devserver::Fault{.method = "POST",
                                .path = "/api/v2/oauth/token",
                                .status = 200,
                                .body = R"({"access_token":"","token_type":"bearer"})"});
  auto token = run(follow());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), "OAuth token exchange returned empty access_token");
}

}  // namespace
}  // namespace quarn::auth
