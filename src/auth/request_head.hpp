// The head of one HTTP/1.x request as the loopback server takes it apart: strictly, since
// nothing but a browser's redirect is expected, and without keeping more of it than the
// server acts on.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quarn::auth {

struct RequestHead {
  std::string method{};
  // The target's path with percent escapes decoded ("/callback"); an absolute target
  // ("http://host/callback") contributes only its path.
  std::string path{};
  // What follows the target's first "?", as sent.
  std::string query{};
  // The connection ends after this answer: the client said "Connection: close" or speaks
  // HTTP/1.0.
  bool close = false;
  // A body follows the head (a Content-Length other than 0, or a Transfer-Encoding). It is
  // never read, so nothing after it on the connection can be told apart from it.
  bool body = false;
};

// The status a refused head is answered with.
using HeadRefusal = int;

// Reads a complete head: the request line and the header lines up to and including the empty
// line that ends them, each line ended by CRLF or a bare LF. A malformed head is refused with
// 400, one of an HTTP version other than 1.x with 505.
std::expected<RequestHead, HeadRefusal> parseRequestHead(std::string_view text);

}  // namespace quarn::auth
