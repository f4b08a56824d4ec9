// The answers of the loopback server: how one is written out as HTTP/1.1 and sent within its
// time limit.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/socket_wait.hpp"

namespace quarn::auth {

struct Answer {
  int status = 200;
  // Sent as given, in this order; Content-Length and Connection are added when written.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // The connection ends once this answer is sent.
  bool close = false;
};

// A plain-text answer: "text/plain; charset=utf-8", never sniffed as anything else.
Answer plainTextAnswer(int status, std::string text);

// The status line, the headers, Content-Length, "Connection: close" when the connection ends
// after it, and the body unless the request was a HEAD (whose answer only describes one).
std::string formatAnswer(const Answer& answer, bool close, bool headOnly);

// Sends all of bytes on the non-blocking socket fd by deadline. False when the deadline
// passes, an abort descriptor becomes readable, or the connection fails first.
bool sendAll(int fd, std::string_view bytes, SocketClock::time_point deadline,
             const std::vector<int>& abortFds);

}  // namespace quarn::auth
