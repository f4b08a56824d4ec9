#include "auth/callback_server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "auth/callback_page.hpp"
#include "auth/loopback_http.hpp"

namespace quarn::auth {

namespace {

std::string lowerFirst(std::string text) {
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

output::Error bindFailure(std::string_view step, int err) {
  output::Error cause =
      output::Errorf("listen tcp 127.0.0.1:0: {}: {}", step, lowerFirst(std::strerror(err)));
  return output::Wrap(output::Code::Unknown, cause, "bind loopback port for OAuth callback: {}",
                      cause);
}

}  // namespace

LoopbackListener::LoopbackListener(int fd, int port) : fd_(fd), port_(port) {}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

std::string LoopbackListener::RedirectURI() const {
  return fmt::format("http://127.0.0.1:{}/callback", port_);
}

int LoopbackListener::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

output::Result<LoopbackListener> bindLoopbackListener() {
  // No SO_REUSEPORT: no other socket may share the port and catch the callback.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return output::Fail(bindFailure("socket", errno));
  LoopbackListener listener(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return output::Fail(bindFailure("bind", errno));
  }
  if (listen(fd, SOMAXCONN) != 0) return output::Fail(bindFailure("listen", errno));
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return output::Fail(bindFailure("getsockname", errno));
  }
  LoopbackListener bound(listener.Release(), ntohs(addr.sin_port));
  return bound;
}

struct CallbackServer::Impl {
  Impl(int listenFd, int port, std::shared_ptr<ResultInbox> results,
       const CallbackServerLimits& limits)
      : port(port),
        grace(limits.shutdownGrace),
        results(std::move(results)),
        http(listenFd, LoopbackLimits{limits.headerRead, limits.write, limits.idle},
             [this](const RequestHead& req) { return handle(req); }) {}

  Answer handle(const RequestHead& req) {
    if (req.path != "/callback") return plainTextAnswer(404, "404 page not found");
    if (req.method != "GET") {
      Answer answer = plainTextAnswer(405, "method not allowed");
      answer.headers.emplace_back("Allow", "GET");
      answer.close = true;
      return answer;
    }
    callbackResult result = callbackFromQuery(parseFormQueryLenient(req.query));
    CallbackPage page = renderCallbackPage(result.err);
    results->Offer(ResultInbox::Source::Callback, std::move(result));
    return Answer{
        .status = page.status,
        .headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
        .body = std::move(page.body)};
  }

  int port;
  std::chrono::milliseconds grace;
  std::shared_ptr<ResultInbox> results;
  bool started = false;
  bool shutDown = false;
  // Last, so that it is gone before what its handler uses.
  LoopbackHTTP http;
};

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CallbackServer::~CallbackServer() { Shutdown(); }

output::Status CallbackServer::Start() {
  if (impl_->started || impl_->shutDown) {
    return output::Fail(output::Errorf("start OAuth callback server: already started"));
  }
  if (auto st = impl_->http.Start(); !st) {
    return output::Fail(output::Wrap(output::Code::Unknown, st.error(),
                                     "start OAuth callback server: {}", st.error()));
  }
  impl_->started = true;
  return {};
}

void CallbackServer::Shutdown() {
  if (impl_->shutDown) return;
  impl_->shutDown = true;
  impl_->http.Shutdown(impl_->grace);
}

int CallbackServer::Port() const { return impl_->port; }

ResultInbox& CallbackServer::Results() { return *impl_->results; }

std::unique_ptr<CallbackServer> newCallbackServer(LoopbackListener listener,
                                                  std::shared_ptr<ResultInbox> results,
                                                  const CallbackServerLimits& limits) {
  const int port = listener.Port();
  return std::make_unique<CallbackServer>(
      std::make_unique<CallbackServer::Impl>(listener.Release(), port, std::move(results), limits));
}

}  // namespace quarn::auth
