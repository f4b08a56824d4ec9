// The loopback callback server on its own, over real loopback HTTP.
#include "auth/callback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auth/http_test_support.hpp"

namespace quarn::auth {
namespace {

using namespace std::chrono_literals;

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A server that never answers fails the test instead of hanging it.
  const timeval limit{.tv_sec = 60, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& text) {
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads until the end of the first answer's headers and as many body bytes as it announces.
std::string readAnswer(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = got.find("Content-Length: ");
      const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
      if (got.size() >= end + 4 + length) return got;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

// Everything the server sends until it closes the connection.
std::string readToEnd(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

struct RawAnswer {
  int status = 0;
  std::string head{};  // status line and headers
  std::string body{};
};

// Splits what the server sent into its answers; those at the positions in headOnly answer
// HEAD requests and carry no body.
std::vector<RawAnswer> splitAnswers(std::string_view raw, const std::set<size_t>& headOnly = {}) {
  std::vector<RawAnswer> answers;
  while (!raw.empty()) {
    const size_t end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || end == std::string_view::npos) {
      ADD_FAILURE() << "not an answer: " << raw;
      break;
    }
    RawAnswer answer{.status = std::stoi(std::string(raw.substr(9, 3))),
                     .head = std::string(raw.substr(0, end + 2))};
    const size_t at = answer.head.find("\r\nContent-Length: ");
    const size_t length = at == std::string::npos || headOnly.contains(answers.size())
                              ? 0
                              : std::stoul(answer.head.substr(at + 18));
    answer.body = std::string(raw.substr(end + 4, length));
    raw.remove_prefix(std::min(raw.size(), end + 4 + length));
    answers.push_back(std::move(answer));
  }
  return answers;
}

class CallbackServerTest : public ::testing::Test {
 protected:
  void start(const CallbackServerLimits& limits = {}) {
    auto listener = bindLoopbackListener();
    ASSERT_TRUE(listener) << listener.error().message();
    EXPECT_EQ(listener->RedirectURI(),
              "http://127.0.0.1:" + std::to_string(listener->Port()) + "/callback");
    server_ = newCallbackServer(std::move(*listener), inbox_, "s", limits);
    ASSERT_TRUE(server_->Start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    client_->set_url_encode(false);  // send targets exactly as written
  }

  std::shared_ptr<ResultInbox> inbox_ = std::make_shared<ResultInbox>();
  std::unique_ptr<CallbackServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(CallbackServerTest, TheFirstCallbackIsKeptAndEveryCallbackGetsAPage) {
  start();
  auto first = client_->Get("/callback?code=c1&state=s");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");
  EXPECT_NE(first->body.find("<h1>quarn is authorized</h1>"), std::string::npos) << first->body;
  EXPECT_NE(first->body.find("You can close this tab and return to the terminal."),
            std::string::npos);

  auto second = client_->Get("/callback?code=c2&state=s");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);

  auto kept = inbox_->Peek(ResultInbox::Source::Callback);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->code, "c1");
  EXPECT_EQ(kept->state, "s");
  EXPECT_FALSE(kept->err);
}

TEST_F(CallbackServerTest, ARefusalGetsA400PageWithTheEscapedReason) {
  start();
  auto res = client_->Get(
      "/callback?error=access_denied&error_description=%3Cscript%3Ealert(1)%3C%2Fscript%3E+%26+"
      "%22o%27k%22&state=s");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("<h1>quarn: authorization failed</h1>"), std::string::npos);
  EXPECT_NE(res->body.find("<p>authorization failed: &lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                           "&#34;o&#39;k&#34;</p>"),
            std::string::npos)
      << res->body;
  EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  EXPECT_NE(res->body.find("re-run <code>quarn init</code>."), std::string::npos);
  auto kept = inbox_->Peek(ResultInbox::Source::Callback);
  ASSERT_TRUE(kept && kept->err);
  EXPECT_EQ(kept->err->message(), "authorization failed: <script>alert(1)</script> & \"o'k\"");
}

// Another program, or a web page that found the port, sends a callback of its own first.
TEST_F(CallbackServerTest, ACallbackWithAnotherStateGetsA400AndIsIgnored) {
  start();
  for (const char* target : {"/callback?code=x&state=wrong", "/callback?code=x",
                             "/callback?code=x&state=", "/callback?code=x&state=S",
                             "/callback?error=access_denied&state=wrong"}) {
    auto res = client_->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 400) << target;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<h1>quarn: not this sign-in</h1>"), std::string::npos) << res->body;
    EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback)) << target;
  }
  auto right = client_->Get("/callback?code=c&state=s");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  ASSERT_TRUE(inbox_->Peek(ResultInbox::Source::Callback));
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "c");
}

TEST_F(CallbackServerTest, OtherMethodsAndPathsAreTurnedAwayWithoutAResult) {
  start();
  auto post = client_->Post("/callback?code=c&state=s", "x=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET");
  EXPECT_EQ(post->body, "method not allowed");

  for (const char* path : {"/favicon.ico", "/callback/", "/", "/Callback?code=c"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found") << path;
  }
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

TEST_F(CallbackServerTest, AKeptAliveConnectionCarriesSeveralRequests) {
  start();
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readAnswer(fd).find("404 Not Found"), std::string::npos);
  sendAll(fd, "GET /callback?code=k&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readAnswer(fd).find("200 OK"), std::string::npos);
  close(fd);
  ASSERT_TRUE(inbox_->Peek(ResultInbox::Source::Callback));
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "k");
}

// Shutdown must return even when connections would hold it far longer than the grace period;
// these futures guard against a hang.
TEST_F(CallbackServerTest, ShutdownEndsIdleConnectionsAtOnceAndClosesThePort) {
  start({.headerRead = 1h, .idle = 1h, .shutdownGrace = 1h});
  const int port = server_->Port();
  const int idle = connectTo(port);
  ASSERT_GE(idle, 0);
  const int keptAlive = connectTo(port);
  ASSERT_GE(keptAlive, 0);
  sendAll(keptAlive, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readAnswer(keptAlive).find("404"), std::string::npos);

  auto done = std::async(std::launch::async, [&] { server_->Shutdown(); });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(connectTo(port), -1);
  close(idle);
  close(keptAlive);
}

TEST_F(CallbackServerTest, ShutdownCutsOffARequestThatOutlastsTheGracePeriod) {
  start({.headerRead = 1h, .idle = 1h, .shutdownGrace = 100ms});
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readAnswer(fd).find("404"), std::string::npos);
  // Half a request: in progress, and never finished.
  sendAll(fd, "GET /callback?code=late HTTP/1.1\r\nHo");

  auto done = std::async(std::launch::async, [&] { server_->Shutdown(); });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(readAnswer(fd), "");
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
  close(fd);
}

TEST_F(CallbackServerTest, ARequestInProgressIsAnsweredDuringTheGracePeriod) {
  start({.headerRead = 1h, .idle = 1h, .shutdownGrace = 1h});
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(readAnswer(fd).find("404"), std::string::npos);
  sendAll(fd, "GET /callback?code=late&state=s HTTP/1.1\r\nHo");

  auto done = std::async(std::launch::async, [&] { server_->Shutdown(); });
  sendAll(fd, "st: x\r\n\r\n");
  const std::string answer = readAnswer(fd);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  ASSERT_TRUE(inbox_->Peek(ResultInbox::Source::Callback));
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "late");
  close(fd);
}

// What arrives on the wire is read strictly and within bounds, whatever its shape.
class RawRequests : public CallbackServerTest {
 protected:
  void SetUp() override { start(); }

  // A connection that has sent text and closed its sending side, and what came back.
  std::string exchange(const std::string& text) {
    const int fd = connectTo(server_->Port());
    EXPECT_GE(fd, 0);
    sendAll(fd, text);
    shutdown(fd, SHUT_WR);
    std::string got = readToEnd(fd);
    close(fd);
    return got;
  }
};

TEST_F(RawRequests, AHeadTooLargeIsRefusedWith431AndTheConnectionEnds) {
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  // More than the cap, and never finished: the server must stop reading on its own.
  sendAll(fd, "GET /callback?code=big&state=s HTTP/1.1\r\nCookie: " +
                  std::string(kConnectionMemory, 'a'));
  const auto answers = splitAnswers(readToEnd(fd));
  close(fd);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 431);
  EXPECT_NE(answers[0].head.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

TEST_F(RawRequests, AMalformedHeadIsRefusedAndTheConnectionEnds) {
  struct Case {
    std::string text;
    int status;  // 0: the connection ends without an answer
  };
  for (const Case& c : {
           Case{"GET /callback?code=x&state=s\r\n\r\n", 400},
           Case{"GET /callback?code=x&state=s HTTP/1.1 x\r\n\r\n", 400},
           Case{"GET callback?code=x&state=s HTTP/1.1\r\n\r\n", 400},
           Case{"GET /callback?code=x&state=s HTTP/1.1\r\nHost\r\n\r\n", 400},
           Case{"\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 0},
           Case{"GET /callback?code=x&state=s HTTP/2.0\r\n\r\n", 505},
       }) {
    // A well-formed request after the faulty one must not be served.
    const auto answers = splitAnswers(
        exchange(c.text + "GET /callback?code=after&state=s HTTP/1.1\r\nHost: x\r\n\r\n"));
    if (c.status == 0) {
      EXPECT_TRUE(answers.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(answers.size(), 1u) << c.text;
    EXPECT_EQ(answers[0].status, c.status) << c.text;
    EXPECT_NE(answers[0].head.find("\r\nConnection: close\r\n"), std::string::npos);
    // Whatever the refusal says, it is not taken from the request.
    EXPECT_EQ(answers[0].body.find("callback"), std::string::npos) << answers[0].body;
  }
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

TEST_F(RawRequests, ARequestSentAByteAtATimeIsServed) {
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Leading empty lines are skipped; line ends may be bare line feeds.
  for (char c : std::string("\r\nGET /callback?code=slow&state=s HTTP/1.1\nHost: x\r\n\n")) {
    sendAll(fd, std::string(1, c));
  }
  const std::string answer = readAnswer(fd);
  close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  ASSERT_TRUE(inbox_->Peek(ResultInbox::Source::Callback));
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "slow");
}

TEST_F(RawRequests, PipelinedRequestsAreAnsweredInOrder) {
  const auto answers =
      splitAnswers(exchange("HEAD /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /callback?code=p&state=s HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /callback?code=later&state=s HTTP/1.1\r\nHost: x\r\n"
                            "Connection: close\r\n\r\n"),
                   /*headOnly=*/{0});
  ASSERT_EQ(answers.size(), 3u);
  // The answer to HEAD announces its body's length and leaves the body out.
  EXPECT_EQ(answers[0].status, 404);
  EXPECT_NE(answers[0].head.find("\r\nContent-Length: 18\r\n"), std::string::npos);
  EXPECT_EQ(answers[1].status, 200);
  EXPECT_NE(answers[1].body.find("quarn is authorized"), std::string::npos);
  EXPECT_EQ(answers[1].head.find("Connection: close"), std::string::npos);
  EXPECT_EQ(answers[2].status, 200);
  EXPECT_NE(answers[2].head.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "p");
}

TEST_F(RawRequests, NothingAfterABodyIsReadAsARequest) {
  for (const std::string framing : {"Content-Length: 58", "Transfer-Encoding: chunked"}) {
    // The "body" is itself a request; the server must not answer it.
    const auto answers = splitAnswers(
        exchange("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n" + framing +
                 "\r\n\r\nGET /callback?code=smuggled&state=s HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(answers.size(), 1u) << framing;
    EXPECT_EQ(answers[0].status, 404);
    EXPECT_NE(answers[0].head.find("\r\nConnection: close\r\n"), std::string::npos);
  }
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

TEST_F(RawRequests, AConnectionCarriesABoundedNumberOfRequests) {
  std::string requests;
  for (size_t i = 0; i <= kMaxRequestsPerConnection; ++i) {
    requests += "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  const auto answers = splitAnswers(exchange(requests));
  ASSERT_EQ(answers.size(), kMaxRequestsPerConnection);
  EXPECT_EQ(answers.front().head.find("Connection: close"), std::string::npos);
  EXPECT_NE(answers.back().head.find("\r\nConnection: close\r\n"), std::string::npos);
}

// The head's time limit holds for the whole head, not for each read: a client that trickles
// bytes cannot keep a connection.
TEST_F(CallbackServerTest, AHeadTrickledPastItsTimeLimitEndsTheConnection) {
  start({.headerRead = 200ms, .idle = 1h, .shutdownGrace = 1h});
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "GET /callback?code=slow&state=s HTTP/1.1\r\nX: ");
  bool ended = false;
  // Bounded: the server has long ended the connection when this runs out.
  for (int i = 0; i < 3000 && !ended; ++i) {
    ended = send(fd, "a", 1, MSG_NOSIGNAL) != 1;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(readToEnd(fd), "");
  close(fd);
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

// A body is never read: a request that announces one and never sends it cannot hold its
// connection past the head's time limit.
TEST_F(CallbackServerTest, ABodyThatNeverComesDoesNotHoldTheConnection) {
  start({.headerRead = 200ms, .idle = 1h, .shutdownGrace = 1h});
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd,
          "POST /callback?code=x&state=s HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(n, 0) << "the server did not end the connection";
  EXPECT_TRUE(got.starts_with("HTTP/1.1 405 ")) << got;
  EXPECT_FALSE(inbox_->Peek(ResultInbox::Source::Callback));
}

// More connections than the server serves at once trickle their heads: each is dropped at the
// head's time limit, and a callback that arrives behind them all is still served.
TEST_F(CallbackServerTest, ConnectionsThatSendTheirHeadSlowlyCannotKeepACallbackOut) {
  start({.headerRead = 500ms, .idle = 1h, .shutdownGrace = 1h});
  const testing::SlowHeads slow(server_->Port(), kCallbackConnections + 16);
  ASSERT_EQ(slow.Connected(), kCallbackConnections + 16);
  const int fd = connectTo(server_->Port());
  ASSERT_GE(fd, 0);
  sendAll(fd, "GET /callback?code=real&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answer = readAnswer(fd);
  close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  ASSERT_TRUE(inbox_->Peek(ResultInbox::Source::Callback));
  EXPECT_EQ(inbox_->Peek(ResultInbox::Source::Callback)->code, "real");
}

}  // namespace
}  // namespace quarn::auth
