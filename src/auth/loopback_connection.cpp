#include "auth/loopback_connection.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "auth/head_reader.hpp"
#include "client/http_error.hpp"

namespace quarn::auth {

namespace {

// After the last answer the client may still be sending (a body never read, the rest of a
// refused head). Closing with unread bytes would reset the connection and could destroy the
// answer before the client reads it, so the sending side is closed first and what arrives is
// read and dropped, for a bounded time and amount.
constexpr std::chrono::seconds kLingerTime{1};
constexpr size_t kLingerBytes = 1024 * 1024;

class ConnectionFd {
 public:
  explicit ConnectionFd(int fd) : fd_(fd) {}
  ~ConnectionFd() { close(fd_); }
  ConnectionFd(const ConnectionFd&) = delete;
  ConnectionFd& operator=(const ConnectionFd&) = delete;

  // Closes the sending side, then drops what the client still sends until it closes its side,
  // the time or amount runs out, or an abort descriptor becomes readable.
  void Linger(const std::vector<int>& abortFds) const {
    if (shutdown(fd_, SHUT_WR) != 0) return;
    const auto deadline = SocketClock::now() + kLingerTime;
    size_t dropped = 0;
    char chunk[4096];
    while (dropped < kLingerBytes && waitSocket(fd_, POLLIN, deadline, abortFds)) {
      const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      dropped += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

Answer refusal(int status) {
  Answer answer = plainTextAnswer(status, fmt::format("{} {}", status, client::StatusText(status)));
  answer.close = true;
  return answer;
}

}  // namespace

void serveConnection(int fd, const LoopbackLimits& limits, const RequestHandler& handler,
                     const base::Context& stopping, const base::Context& cutOff) {
  const ConnectionFd conn(fd);
  const auto accepted = SocketClock::now();
  // stopping derives from cutOff, so its descriptors include the cut-off's.
  const std::vector<int> stopFds = stopping.WakeFds();
  const std::vector<int> cutFds = cutOff.WakeFds();
  HeadReader reader(fd, kMaxRequestHeadBytes);
  std::string text;
  for (size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
    // The first request's head is due headerRead after the connection was accepted; a later
    // request may be awaited for the idle limit, and its head is then due headerRead after it
    // began. A request that has begun to arrive is in progress and is served even when the
    // server is stopping; only a connection without one is idle, and ends when it stops.
    auto readDeadline = accepted + limits.headerRead;
    const auto startDeadline = served == 0 ? readDeadline : SocketClock::now() + limits.idle;
    if (!reader.Buffered() &&
        !waitSocket(fd, POLLIN, startDeadline, stopFds, /*readyFirst=*/true)) {
      return;
    }
    if (served > 0) readDeadline = SocketClock::now() + limits.headerRead;

    Answer answer;
    bool close = true;
    bool headOnly = false;
    switch (reader.Read(readDeadline, cutFds, text)) {
      case HeadReader::Outcome::Closed:
      case HeadReader::Outcome::TimedOut:
        return;
      case HeadReader::Outcome::TooLarge:
        answer = refusal(431);
        break;
      case HeadReader::Outcome::Head:
        if (auto head = parseRequestHead(text); !head) {
          answer = refusal(head.error());
        } else {
          answer = handler(*head);
          headOnly = head->method == "HEAD";
          // A body is never read, so what follows it cannot be told from it: a request that
          // may carry one is the connection's last.
          const bool bodyless = !head->body && (head->method == "GET" || headOnly);
          close = answer.close || head->close || !bodyless ||
                  served + 1 == kMaxRequestsPerConnection || stopping.Done();
        }
        break;
    }
    const auto writeDeadline = SocketClock::now() + limits.write;
    if (!sendAll(fd, formatAnswer(answer, close, headOnly), writeDeadline, cutFds)) return;
    if (close) {
      conn.Linger(stopFds);
      return;
    }
  }
}

}  // namespace quarn::auth
