// The browser authorisation end to end: the flow's loopback server, the development server's
// authorization page and token endpoint (which checks the PKCE proof), over real loopback HTTP.
#include "auth/oauth.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "auth/callback.hpp"
#include "auth/callback_server.hpp"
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

// A stand-in for xdg-open, first on the search path while it lives: a shell script in a
// directory of its own, which it may use to leave word of what it saw.
class FakeOpener {
 public:
  explicit FakeOpener(const std::string& script)
      : dir_(std::filesystem::temp_directory_path() /
             ("quarn-opener-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir_);
    {
      std::ofstream f(dir_ / "xdg-open");
      f << "#!/bin/sh\n" << script;
    }
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (dir_.string() + ":" + savedPath_).c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", savedPath_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }

  // The first line of a file the script wrote, or nothing when it has not written it.
  std::optional<std::string> Read(const std::string& name) const {
    std::ifstream f(dir_ / name);
    std::string line;
    if (!f || !std::getline(f, line)) return std::nullopt;
    return line;
  }

  // Waits, within a bound that only a broken opener reaches, for the script to write a file.
  std::optional<std::string> Await(const std::string& name) const {
    for (int i = 0; i < 1200; ++i) {
      if (auto line = Read(name)) return line;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path dir_;
  std::string savedPath_;
};

// Everything written on this process's standard output and error while it lives.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = dup(fd);
      std::FILE* f = std::tmpfile();
      files_[fd - 1] = f;
      dup2(fileno(f), fd);
    }
  }
  ~CapturedOutput() { Release(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Restores both streams and returns what reached them.
  std::string Release() {
    if (saved_[0] < 0) return text_;
    std::fflush(nullptr);
    for (int i = 0; i < 2; ++i) {
      dup2(saved_[i], i + 1);
      close(saved_[i]);
      saved_[i] = -1;
      std::rewind(files_[i]);
      for (int c; (c = std::fgetc(files_[i])) != EOF;) text_ += static_cast<char>(c);
      std::fclose(files_[i]);
    }
    return text_;
  }

 private:
  int saved_[2] = {-1, -1};
  std::FILE* files_[2] = {nullptr, nullptr};
  std::string text_;
};

TEST_F(OAuthFlow, TheDefaultOpenerRunsTheFirstOpenerOnThePath) {
  if (!base::LookPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
  // Records its arguments and fetches the page as a browser would.
  const FakeOpener opener(
      "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
      "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n"
      "exec curl --noproxy '*' -sSL -o /dev/null \"$1\"\n");

  // The default opener, with a limit that only matters when the opener fails.
  auto token = runOAuthFlow(base::Context::Background(), c, *prompter, &out,
                            OAuthFlowOptions{.Timeout = std::chrono::minutes(1)});

  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(srv.Data().FindToken(*token)->origin, devserver::TokenOrigin::OAuth);
  std::ifstream args(opener.Dir() / "args");
  std::string argc, argv1;
  std::getline(args, argc);
  std::getline(args, argv1);
  EXPECT_EQ(argc, "1");
  EXPECT_TRUE(argv1.starts_with(srv.BaseURL() + "/oauth/authorize?client_id=quarn-cli&")) << argv1;
  EXPECT_EQ(out.str(), announcement(argv1) + "\n");
}

// An opener that stays in the foreground with the person's browser: the sign-in ends while it
// runs, and it must go on running, in a session of its own, untouched, and without its
// complaints reaching the terminal.
TEST_F(OAuthFlow, TheOpenerOutlivesTheFlowUntouchedAndSilent) {
  if (!base::LookPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
  const FakeOpener opener(
      "dir=$(dirname \"$0\")\n"
      "for sig in HUP INT QUIT TERM PIPE USR1 USR2; do\n"
      "  trap \"echo $sig >> '$dir/signals'\" $sig\n"
      "done\n"
      "echo $$ > \"$dir/pid.tmp\" && mv \"$dir/pid.tmp\" \"$dir/pid\"\n"
      "echo 'xdg-open: no method available for opening the page'\n"
      "echo '/usr/bin/xdg-open: 882: firefox: not found' >&2\n"
      "curl --noproxy '*' -sSL -o /dev/null \"$1\"\n"
      "while [ ! -e \"$dir/flow-ended\" ]; do sleep 0.05; done\n"
      "echo alive > \"$dir/after.tmp\" && mv \"$dir/after.tmp\" \"$dir/after\"\n");

  CapturedOutput captured;
  auto token = runOAuthFlow(base::Context::Background(), c, *prompter, &out,
                            OAuthFlowOptions{.Timeout = std::chrono::minutes(1)});
  const std::string terminal = captured.Release();
  ASSERT_TRUE(token) << token.error().message();

  const auto pid = opener.Await("pid");
  ASSERT_TRUE(pid);
  // /proc/<pid>/stat: pid (comm) state ppid pgrp session ...
  std::ifstream stat("/proc/" + *pid + "/stat");
  std::string line;
  ASSERT_TRUE(std::getline(stat, line)) << "the opener is gone";
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_NE(state, 'Z');
  EXPECT_EQ(std::to_string(session), *pid) << "not the leader of a session of its own";
  // Not a child of this process, so it can never be left here as a zombie.
  EXPECT_NE(ppid, getpid());

  std::ofstream(opener.Dir() / "flow-ended") << "\n";
  EXPECT_EQ(opener.Await("after"), "alive");
  EXPECT_FALSE(opener.Read("signals")) << "signalled: " << *opener.Read("signals");
  EXPECT_EQ(terminal.find("not found"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("no method available"), std::string::npos) << terminal;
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

// Another program, or a web page that found the port, sends callbacks first: they are turned
// away and the sign-in goes on to the person's own.
TEST_F(OAuthFlow, StrayCallbacksAreAnswered400AndTheSignInGoesOn) {
  Page strayFirst, forged;
  auto token = run([&](const std::string& url) {
    const std::string callback = param(url, "redirect_uri");
    strayFirst = testing::fetch(callback + "?code=x&state=wrong");
    std::string redirect = redirectFrom(url);
    const std::string state = param(redirect, "state");
    std::string forgedURL = redirect;
    forgedURL.replace(forgedURL.find("state=" + state), 6 + state.size(), "state=forged");
    forged = visit(forgedURL, /*follow=*/false);
    page = visit(redirect, /*follow=*/false);
  });
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(srv.Data().FindToken(*token)->origin, devserver::TokenOrigin::OAuth);
  for (const Page* stray : {&strayFirst, &forged}) {
    EXPECT_EQ(stray->status, 400);
    EXPECT_NE(stray->body.find("quarn: not this sign-in"), std::string::npos) << stray->body;
  }
  EXPECT_EQ(page.status, 200);
  // Only the person's own code was exchanged.
  EXPECT_EQ(requestsTo("POST", "/api/v2/oauth/token"), 1u);
}

TEST_F(OAuthFlow, APastedURLWithAnotherStateIsRefusedBeforeAnyExchange) {
  auto token = run([this](const std::string& url) {
    std::string redirect = redirectFrom(url);
    const std::string state = param(redirect, "state");
    redirect.replace(redirect.find("state=" + state), 6 + state.size(), "state=forged");
    type(redirect + "\n");
  });
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code(), output::Code::AuthError);
  EXPECT_EQ(token.error().message(), "state mismatch on OAuth callback (possible CSRF)");
  EXPECT_EQ(requestsTo("POST", "/api/v2/oauth/token"), 0u);
}

// Local connections that send their request heads a byte at a time, as many as the callback
// server serves at once, are all there before the browser comes back. Their heads' time limit
// ends them long before the sign-in's own limit.
TEST_F(OAuthFlow, SlowConnectionsCannotKeepTheBrowserOut) {
  std::unique_ptr<testing::SlowHeads> slow;
  auto token = run(
      [&](const std::string& url) {
        slow = std::make_unique<testing::SlowHeads>(portOf(param(url, "redirect_uri")),
                                                    kCallbackConnections);
        page = visit(url, /*follow=*/true);
      },
      20s);
  slow.reset();
  ASSERT_TRUE(token) << token.error().message();
  EXPECT_EQ(page.status, 200);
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
