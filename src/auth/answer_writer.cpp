/*
 * Turns an Answer into HTTP/1.1 bytes and writes bytes to a socket. formatAnswer builds the whole
 * message as one string; sendAll pushes its input out in as many pieces as the socket takes,
 * waiting before each one under a single deadline.
 */
#include "auth/answer_writer.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "client/http_error.hpp"

namespace quarn::auth {

Answer plainTextAnswer(int status, std::string text) {
  return Answer{.status = status,
                .headers = {{"Content-Type", "text/plain; charset=utf-8"},
                            {"X-Content-Type-Options", "nosniff"}},
                .body = std::move(text)};
}

std::string formatAnswer(const Answer& answer, bool close, bool headOnly) {
  std::string out =
      fmt::format("HTTP/1.1 {} {}\r\n", answer.status, client::StatusText(answer.status));
  for (const auto& [name, value] : answer.headers) out += fmt::format("{}: {}\r\n", name, value);
  // Counts the full body even when headOnly leaves it out, so a HEAD answer describes what a GET
  // would carry.
  out += fmt::format("Content-Length: {}\r\n", answer.body.size());
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!headOnly) out += answer.body;
  return out;
}

bool sendAll(int fd, std::string_view bytes, SocketClock::time_point deadline,
             const std::vector<int>& abortFds) {
  while (!bytes.empty()) {
    if (!waitSocket(fd, POLLOUT, deadline, abortFds)) return false;
    // Never blocking in send keeps every wait in waitSocket, where a cut-off ends it.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The socket can stop being writable between the wait and the send; going round waits again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace quarn::auth
