#include "auth/callback_server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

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

void plainText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text, "text/plain; charset=utf-8");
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
      : http(LoopbackHTTP::Limits{limits.headerRead, limits.write, limits.idle}),
        port(port),
        grace(limits.shutdownGrace),
        results(std::move(results)) {
    http.Adopt(listenFd);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
      return httplib::Server::HandlerResponse::Handled;
    });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/callback") {
      plainText(res, 404, "404 page not found");
      return;
    }
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      res.set_header("Connection", "close");
      plainText(res, 405, "method not allowed");
      return;
    }
    FormValues query;
    for (const auto& [key, value] : req.params) query.emplace_back(key, value);
    callbackResult result = callbackFromQuery(query);
    const CallbackPage page = renderCallbackPage(result.err);
    res.status = page.status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(page.body, "text/html; charset=utf-8");
    results->Offer(ResultInbox::Source::Callback, std::move(result));
  }

  void serve() {
    http.listen_after_bind();
    {
      std::lock_guard lock(mu);
      served = true;
    }
    cv.notify_all();
  }

  LoopbackHTTP http;
  int port;
  std::chrono::milliseconds grace;
  std::shared_ptr<ResultInbox> results;
  std::thread thread;
  bool shutDown = false;
  std::mutex mu;
  std::condition_variable cv;
  bool served = false;
};

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CallbackServer::~CallbackServer() { Shutdown(); }

output::Status CallbackServer::Start() {
  if (impl_->thread.joinable() || impl_->shutDown) {
    return output::Fail(output::Errorf("start OAuth callback server: already started"));
  }
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  } catch (const std::system_error& e) {
    return output::Fail(output::Wrap(output::Code::Unknown, output::Errorf("{}", e.what()),
                                     "start OAuth callback server: {}", e.what()));
  }
  return {};
}

void CallbackServer::Shutdown() {
  if (impl_->shutDown) return;
  impl_->shutDown = true;
  impl_->http.StopAccepting();
  if (impl_->thread.joinable()) {
    std::unique_lock lock(impl_->mu);
    if (!impl_->cv.wait_for(lock, impl_->grace, [&] { return impl_->served; })) {
      impl_->http.CutOff();
    }
    lock.unlock();
    impl_->thread.join();
  }
  impl_->http.CloseListener();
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
