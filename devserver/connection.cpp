#include "devserver/connection.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace quarn::devserver {

namespace {

// How often a waiting connection looks whether the server is stopping.
constexpr int kPollSliceMs = 50;
constexpr int kWorkerThreads = 32;

struct ConnectionContext {
  int64_t number = 0;
  bool drop = false;
  // Bytes of answers the connection may still carry before it is reset; absent: no limit.
  std::optional<size_t> allowance;
  bool reset = false;
};

thread_local ConnectionContext* current = nullptr;

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

// A buffered socket stream with time limits. Writes stop once the handler dropped the
// connection, so the client sees the connection close without a byte of the answer.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int fd, ConnectionContext& ctx, const std::atomic<socket_t>& listener)
      : fd_(fd), ctx_(ctx), listener_(listener) {}

  bool is_readable() const override { return Buffered() || wait(POLLIN, kTimeoutMs); }
  bool is_writable() const override { return !ctx_.drop && wait(POLLOUT, kTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (!Buffered()) {
      if (!wait(POLLIN, kTimeoutMs)) return -1;
      ssize_t n;
      do {
        n = recv(fd_, buf_, sizeof buf_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (ctx_.drop) return -1;
    const size_t wanted = size;
    if (ctx_.allowance) size = std::min(size, *ctx_.allowance);
    size_t done = 0;
    while (done < size) {
      if (!wait(POLLOUT, kTimeoutMs)) return -1;
      const ssize_t n = send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    if (ctx_.allowance) {
      *ctx_.allowance -= size;
      if (size < wanted) {
        ctx_.drop = true;
        ctx_.reset = true;
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

  bool Buffered() const { return off_ < len_; }

  // Waits for the socket in short slices so that a stopping server is noticed quickly.
  bool wait(short events, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (listener_.load() == INVALID_SOCKET) return false;
      pollfd p{fd_, events, 0};
      const int rc = poll(&p, 1, kPollSliceMs);
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  static constexpr int kTimeoutMs = 5000;

 private:
  int fd_;
  ConnectionContext& ctx_;
  const std::atomic<socket_t>& listener_;
  char buf_[4096];
  size_t off_ = 0;
  size_t len_ = 0;
};

}  // namespace

HttpServer::HttpServer() {
  new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // A real server keeps a connection open for many requests; the library's default of five
  // would make a client that rightly reuses one connection look as if it opened several.
  set_keep_alive_max_count(10000);
}

void HttpServer::WidenBacklog() {
  // listen on a listening socket only changes its backlog.
  (void)::listen(svr_sock_.load(), SOMAXCONN);
}

// Serves the requests of one connection until the client closes it, the keep-alive limits run
// out, a request fails, or the server stops.
bool HttpServer::process_and_close_socket(socket_t sock) {
  // An answer goes out as two writes, head and body; with Nagle's algorithm the body would
  // wait for the client's delayed acknowledgement of the head, 40 ms on Linux, for every
  // request. Real servers switch it off as well.
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ConnectionContext ctx;
  ctx.number = ++connections_;
  current = &ctx;
  SocketStream strm(sock, ctx, svr_sock_);
  bool ok = false;
  size_t remaining = keep_alive_max_count_;
  while (remaining > 0 && svr_sock_.load() != INVALID_SOCKET &&
         (strm.Buffered() || strm.wait(POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000)))) {
    bool closed = false;
    ok = process_request(strm, remaining == 1, closed, nullptr);
    if (!ok || closed || ctx.drop) break;
    --remaining;
  }
  current = nullptr;
  if (ctx.reset) {
    // A zero linger time makes close send a reset instead of an orderly end.
    linger abort{.l_onoff = 1, .l_linger = 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else {
    shutdown(sock, SHUT_RDWR);
  }
  close(sock);
  return ok;
}

bool PortInUse(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool in_use = false;
  for (addrinfo* a = found; a != nullptr && !in_use; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    in_use = bind(fd, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
    close(fd);
  }
  freeaddrinfo(found);
  return in_use;
}

int64_t CurrentConnection() { return current == nullptr ? 0 : current->number; }

void DropCurrentConnection() {
  if (current != nullptr) current->drop = true;
}

void ResetCurrentConnectionAfter(size_t bytes) {
  if (current != nullptr) current->allowance = bytes;
}

}  // namespace quarn::devserver
