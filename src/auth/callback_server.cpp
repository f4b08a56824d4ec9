#include "auth/callback_server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/callback_page.hpp"
#include "auth/connection_watch.hpp"
#include "auth/libmicrohttpd.hpp"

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
  return output::WrapAs(output::Code::Unknown, std::move(cause),
                        "bind loopback port for OAuth callback: {}", cause);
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

namespace {

// One answer of the callback server.
struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // The connection ends once this answer is sent.
  bool close = false;
};

// A plain-text answer: "text/plain; charset=utf-8", never sniffed as anything else.
Reply plainTextReply(unsigned status, std::string text) {
  return Reply{.status = status,
               .headers = {{"Content-Type", "text/plain; charset=utf-8"},
                           {"X-Content-Type-Options", "nosniff"}},
               .body = std::move(text)};
}

Reply pageReply(const CallbackPage& page) {
  return Reply{
      .status = static_cast<unsigned>(page.status),
      .headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
      .body = page.body};
}

unsigned roundUpToSeconds(std::chrono::milliseconds d) {
  const auto s = std::chrono::ceil<std::chrono::seconds>(d).count();
  return s <= 0 ? 1U : s > 86400 * 365 ? 86400U * 365 : static_cast<unsigned>(s);
}

}  // namespace

struct CallbackServer::Impl {
  Impl(int listenFd, int port, std::shared_ptr<ResultInbox> results, std::string state,
       const CallbackServerLimits& limits)
      : listenFd(listenFd),
        port(port),
        limits(limits),
        results(std::move(results)),
        state(std::move(state)),
        watch(limits.headerRead) {}

  ~Impl() {
    if (listenFd >= 0) close(listenFd);
  }

  Reply handle(std::string_view method, std::string_view path, std::string_view target) {
    // Only a target in origin form ("/callback?…") is what a browser sends to a server.
    if (!target.starts_with('/')) {
      Reply reply = plainTextReply(400, "400 Bad Request");
      reply.close = true;
      return reply;
    }
    if (path != "/callback") return plainTextReply(404, "404 page not found");
    if (method != "GET") {
      Reply reply = plainTextReply(405, "method not allowed");
      reply.headers.emplace_back("Allow", "GET");
      reply.close = true;
      return reply;
    }
    const size_t q = target.find('?');
    const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
    CallbackResult result = callbackFromQuery(parseFormQueryLenient(query));
    // Only the authorization server knows the state; anything else that found the port is
    // answered and forgotten, and the sign-in goes on waiting.
    if (result.state != state) return pageReply(renderStrayCallbackPage());
    CallbackPage page = renderCallbackPage(result.err);
    results->Offer(ResultInbox::Source::Callback, std::move(result));
    return pageReply(page);
  }

  MHD_Result queue(MHD_Connection* conn, const Reply& reply, bool close) {
    MHD_Response* response = lib->MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    for (const auto& [name, value] : reply.headers) {
      lib->MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (close) lib->MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued = lib->MHD_queue_response(conn, reply.status, response);
    lib->MHD_destroy_response(response);
    return queued;
  }

  // The request's head is complete (first call), or a piece of its body arrived (later calls).
  static MHD_Result onRequest(void* cls, MHD_Connection* conn, const char* url, const char* method,
                              const char* /*version*/, const char* /*uploadData*/,
                              size_t* uploadDataSize, void** requestContext) noexcept {
    auto* self = static_cast<Impl*>(cls);
    // The answer was given; a body is never looked at.
    if (*requestContext == &kAnswered) {
      *uploadDataSize = 0;
      return MHD_YES;
    }
    try {
      const char* length =
          self->lib->MHD_lookup_connection_value(conn, MHD_HEADER_KIND, "Content-Length");
      const bool body = (length != nullptr && std::string_view(length) != "0") ||
                        self->lib->MHD_lookup_connection_value(conn, MHD_HEADER_KIND,
                                                               "Transfer-Encoding") != nullptr;
      // libmicrohttpd keeps a connection only when the answer comes after the (empty) body,
      // on the second call. A request with a body is answered at once instead, and its
      // connection ends after the answer: a body sent slowly cannot hold a connection.
      if (*requestContext == nullptr && !body) {
        *requestContext = &kHeadSeen;
        return MHD_YES;
      }
      *requestContext = &kAnswered;
      auto [target, served] = self->watch.HeadArrived(conn, body);
      const Reply reply = self->handle(method, url, target);
      const bool close =
          body || reply.close || served >= kMaxRequestsPerConnection || self->watch.Stopping();
      return self->queue(conn, reply, close);
    } catch (const std::exception&) {
      // Out of memory for one answer: that connection ends, the server goes on.
      return MHD_NO;
    }
  }

  static void* onRequestLine(void* cls, const char* uri, MHD_Connection* conn) noexcept {
    try {
      static_cast<Impl*>(cls)->watch.RequestBegan(conn, uri);
    } catch (const std::exception&) {
    }
    return nullptr;
  }

  static void onCompleted(void* cls, MHD_Connection* conn, void** /*requestContext*/,
                          MHD_RequestTerminationCode /*why*/) noexcept {
    static_cast<Impl*>(cls)->watch.Answered(conn);
  }

  static void onConnection(void* cls, MHD_Connection* conn, void** /*socketContext*/,
                           MHD_ConnectionNotificationCode what) noexcept {
    auto* self = static_cast<Impl*>(cls);
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          self->lib->MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
      try {
        self->watch.Opened(conn, info != nullptr ? info->connect_fd : -1);
      } catch (const std::exception&) {
      }
    } else {
      self->watch.Closed(conn);
    }
  }

  output::Status start() {
    QUARN_TRY(auto loaded, LoadLibMicroHTTPD());
    lib = loaded;
    if (auto st = watch.Start(); !st) return st;
    // No MHD_USE_ERROR_LOG: nothing of the server reaches the terminal.
    daemon = lib->MHD_start_daemon(
        MHD_USE_AUTO | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC, 0, nullptr, nullptr,
        &onRequest, this, MHD_OPTION_LISTEN_SOCKET, listenFd, MHD_OPTION_CONNECTION_LIMIT,
        kCallbackConnections, MHD_OPTION_CONNECTION_TIMEOUT, roundUpToSeconds(limits.idle),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_URI_LOG_CALLBACK,
        &onRequestLine, this, MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this, MHD_OPTION_END);
    if (daemon == nullptr) {
      watch.Stop();
      // Whether libmicrohttpd closed the socket on its way out is not said; a descriptor left
      // open is better than one closed twice.
      listenFd = -1;
      return output::Fail(output::Errorf("libmicrohttpd did not start"));
    }
    return {};
  }

  void shutdown() {
    if (daemon == nullptr) {
      if (listenFd >= 0) close(listenFd);
      listenFd = -1;
      return;
    }
    // No new connection is accepted from now on. The socket stays open until the server's
    // thread has ended (libmicrohttpd may still look at it), and connections queued on it
    // until then are refused when it closes.
    const MHD_socket listening = lib->MHD_quiesce_daemon(daemon);
    watch.BeginStopping();
    watch.WaitForRequests(ConnectionWatch::Clock::now() + limits.shutdownGrace);
    // Cuts off what is left and ends the server's thread.
    lib->MHD_stop_daemon(daemon);
    daemon = nullptr;
    watch.Stop();
    // Unless it was handed back, libmicrohttpd closed the socket.
    if (listening != MHD_INVALID_SOCKET) close(listenFd);
    listenFd = -1;
  }

  // Mark a request whose head was seen, and one that has had its answer.
  static inline char kHeadSeen = 0;
  static inline char kAnswered = 0;

  int listenFd;
  int port;
  CallbackServerLimits limits;
  std::shared_ptr<ResultInbox> results;
  std::string state;
  const LibMicroHTTPD* lib = nullptr;
  MHD_Daemon* daemon = nullptr;
  bool started = false;
  bool shutDown = false;
  ConnectionWatch watch;
};

CallbackServer::CallbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CallbackServer::~CallbackServer() { Shutdown(); }

output::Status CallbackServer::Start() {
  if (impl_->started || impl_->shutDown) {
    return output::Fail(output::Errorf("start OAuth callback server: already started"));
  }
  if (auto st = impl_->start(); !st) {
    return output::Fail(output::WrapAs(output::Code::Unknown, std::move(st.error()),
                                       "start OAuth callback server: {}", st.error()));
  }
  impl_->started = true;
  return {};
}

void CallbackServer::Shutdown() {
  if (impl_->shutDown) return;
  impl_->shutDown = true;
  impl_->shutdown();
}

int CallbackServer::Port() const { return impl_->port; }

ResultInbox& CallbackServer::Results() { return *impl_->results; }

std::unique_ptr<CallbackServer> newCallbackServer(LoopbackListener listener,
                                                  std::shared_ptr<ResultInbox> results,
                                                  std::string state,
                                                  const CallbackServerLimits& limits) {
  const int port = listener.Port();
  return std::make_unique<CallbackServer>(std::make_unique<CallbackServer::Impl>(
      listener.Release(), port, std::move(results), std::move(state), limits));
}

}  // namespace quarn::auth
