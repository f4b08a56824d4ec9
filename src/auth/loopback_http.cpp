#include "auth/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

namespace quarn::auth {

namespace {

using Clock = std::chrono::steady_clock;

// Connections served at once; the browser opens a few, and anything beyond waits its turn.
constexpr size_t kWorkerThreads = 8;
// Requests one kept-alive connection may carry.
constexpr size_t kMaxRequestsPerConnection = 100;
// Request bodies are never used here; a small limit keeps a stray upload cheap.
constexpr size_t kMaxBodyBytes = 64 * 1024;

// Waits until fd reports one of events, an abort descriptor becomes readable, or the
// deadline passes. True only in the first case; when both happen at once, dataFirst decides.
bool waitFor(int fd, short events, Clock::time_point deadline, const std::vector<int>& abortFds,
             bool dataFirst = false) {
  for (;;) {
    std::vector<pollfd> fds{pollfd{fd, events, 0}};
    for (int a : abortFds) fds.push_back(pollfd{a, POLLIN, 0});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int rc =
        poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (dataFirst && fds[0].revents != 0) return true;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) return false;
    }
    if (fds[0].revents != 0) return true;
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0 || addr.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
  ip = buf;
  port = ntohs(in->sin_port);
}

// A buffered socket stream whose reads of one request share one deadline and whose writes of
// one answer share another, and which gives up at once when the server cuts connections off.
class LimitedStream final : public httplib::Stream {
 public:
  LimitedStream(int fd, std::chrono::milliseconds writeLimit, std::vector<int> abortFds)
      : fd_(fd), writeLimit_(writeLimit), abortFds_(std::move(abortFds)) {}

  // The reads of the next request must be done by readDeadline; the answer's writes get the
  // write limit from the first of them.
  void BeginRequest(Clock::time_point readDeadline) {
    readDeadline_ = readDeadline;
    writeDeadline_.reset();
  }
  bool Buffered() const { return off_ < len_; }

  bool is_readable() const override {
    return Buffered() || waitFor(fd_, POLLIN, readDeadline_, abortFds_);
  }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeDeadline(), abortFds_); }

  ssize_t read(char* ptr, size_t size) override {
    while (!Buffered()) {
      if (!waitFor(fd_, POLLIN, readDeadline_, abortFds_)) return -1;
      const ssize_t n = recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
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
    size_t done = 0;
    while (done < size) {
      if (!waitFor(fd_, POLLOUT, writeDeadline(), abortFds_)) return -1;
      // Never blocking in send keeps every wait in waitFor, where a cut-off ends it.
      const ssize_t n = send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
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

 private:
  Clock::time_point writeDeadline() const {
    if (!writeDeadline_) writeDeadline_ = Clock::now() + writeLimit_;
    return *writeDeadline_;
  }

  int fd_;
  std::chrono::milliseconds writeLimit_;
  std::vector<int> abortFds_;
  Clock::time_point readDeadline_{};
  mutable std::optional<Clock::time_point> writeDeadline_;
  char buf_[4096];
  size_t off_ = 0;
  size_t len_ = 0;
};

time_t wholeSeconds(std::chrono::milliseconds d) {
  return static_cast<time_t>(std::chrono::ceil<std::chrono::seconds>(d).count());
}

}  // namespace

LoopbackHTTP::LoopbackHTTP(const Limits& limits)
    : limits_(limits),
      cutOff_(base::Context::Background().WithCancel()),
      stopping_(cutOff_.WithCancel()) {
  new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // The connection loop below applies these; they are set so that the Keep-Alive header the
  // library writes announces the same limits.
  set_read_timeout(limits.headerRead);
  set_write_timeout(limits.write);
  set_keep_alive_timeout(wholeSeconds(limits.idle));
  set_keep_alive_max_count(kMaxRequestsPerConnection);
  set_payload_max_length(kMaxBodyBytes);
}

void LoopbackHTTP::Adopt(int listenFd) {
  listenFd_ = listenFd;
  svr_sock_ = listenFd;
}

void LoopbackHTTP::StopAccepting() {
  stopping_.Cancel();
  // The accept loop sees the socket gone; shutting the socket down wakes an accept in
  // progress. Closing waits until the loop has returned, so its descriptor number cannot be
  // reused under it.
  if (svr_sock_.exchange(INVALID_SOCKET) != INVALID_SOCKET) shutdown(listenFd_, SHUT_RDWR);
}

void LoopbackHTTP::CutOff() { cutOff_.Cancel(); }

void LoopbackHTTP::CloseListener() {
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

// Serves the requests of one connection until the client closes it, a request fails or
// asks to close, the limits run out, or the server stops.
bool LoopbackHTTP::process_and_close_socket(socket_t sock) {
  const auto accepted = Clock::now();
  LimitedStream strm(sock, limits_.write, cutOff_.WakeFds());
  const std::vector<int> stopFds = stopping_.WakeFds();
  bool ok = false;
  for (size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
    // The first request's headers are due headerRead after the connection was accepted; a
    // later request may be awaited for the idle limit, and its headers are then due headerRead
    // after it began.
    // A request that has begun to arrive is in progress and is served even when the server
    // is stopping; only a connection without one is idle, and ends when the server stops.
    Clock::time_point readDeadline = accepted + limits_.headerRead;
    if (served > 0) {
      if (!strm.Buffered() &&
          !waitFor(sock, POLLIN, Clock::now() + limits_.idle, stopFds, /*dataFirst=*/true)) {
        break;
      }
      readDeadline = Clock::now() + limits_.headerRead;
    } else if (!strm.Buffered() &&
               !waitFor(sock, POLLIN, readDeadline, stopFds, /*dataFirst=*/true)) {
      break;
    }
    strm.BeginRequest(readDeadline);
    bool closed = false;
    bool bodyLeftUnread = false;
    const bool last = served + 1 == kMaxRequestsPerConnection || stopping_.Done();
    ok = process_request(strm, last, closed, [&](httplib::Request& req) {
      // Answers are made before a body is read, so what follows a body-carrying request on
      // this connection cannot be told from that body: such a connection carries no more.
      bodyLeftUnread = req.method != "GET" && req.method != "HEAD";
    });
    if (!ok || closed || last || bodyLeftUnread) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return ok;
}

}  // namespace quarn::auth
