/*
 * Parses the complete text of an HTTP/1 request head into a RequestHead, or gives the status code
 * to refuse it with. parseRequestHead cuts the text into lines and sends the first to
 * readRequestLine and the rest to readHeaderLine, which fill the same head in turn. The first
 * refusal ends the parse and the partly filled head is dropped. The close and body flags are only
 * ever raised by headers, so a later header cannot take back an earlier one.
 */
#include "auth/request_head.hpp"

#include "base/strings.hpp"

namespace quarn::auth {

namespace {

constexpr HeadRefusal kBadRequest = 400;
constexpr HeadRefusal kVersionNotSupported = 505;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a method or a header name (a "token").
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Visible ASCII: a target carries nothing else.
bool isTargetChar(char c) { return c > ' ' && c < 0x7f; }

// Header values may hold tabs and bytes above ASCII, but no other control character.
bool isValueChar(char c) {
  // Where char is signed, bytes above ASCII are negative and would fail the comparison with 0x20.
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7f);
}

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::string, HeadRefusal> decodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both digits must lie inside the text: in "/a%2" the percent sign is at 2 and the size is 4,
    // so it is refused.
    if (i + 2 >= raw.size() || hexDigit(raw[i + 1]) < 0 || hexDigit(raw[i + 2]) < 0) {
      return std::unexpected(kBadRequest);
    }
    // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoding happens once, so "%2541" becomes the
    // text "%41". The result can hold any byte, including a slash from "%2F" or a NUL from "%00".
    out += static_cast<char>(hexDigit(raw[i + 1]) * 16 + hexDigit(raw[i + 2]));
    i += 2;
  }
  return out;
}

// Splits the target into the decoded path and the raw query. Origin form ("/p?q") is what
// browsers send; absolute form ("http://host/p?q") is accepted as HTTP/1.1 asks of servers.
std::expected<void, HeadRefusal> readTarget(std::string_view target, RequestHead& head) {
  if (target.empty()) return std::unexpected(kBadRequest);
  for (char c : target) {
    if (!isTargetChar(c)) return std::unexpected(kBadRequest);
  }
  std::string_view rest = target;
  std::string prefix;
  if (target == "*") {
    head.path = "*";
    return {};
  }
  if (target[0] != '/') {
    // Eight characters cover the longer scheme prefix, and substr accepts a shorter target. Only
    // this copy is lowered; the path keeps its case.
    const std::string lower = base::AsciiLower(target.substr(0, 8));
    size_t schemeEnd = 0;
    if (lower.starts_with("http://")) {
      schemeEnd = 7;
    } else if (lower.starts_with("https://")) {
      schemeEnd = 8;
    } else {
      return std::unexpected(kBadRequest);
    }
    const size_t pathStart = target.find_first_of("/?", schemeEnd);
    if (pathStart == schemeEnd) return std::unexpected(kBadRequest);  // no host
    rest = pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart);
    if (rest.empty() || rest[0] == '?') prefix = "/";
  }
  // The split comes before decoding, so an encoded question mark stays in the path: "/a%3Fb?c"
  // gives the path "/a?b" and the query "c".
  const size_t q = rest.find('?');
  auto path = decodePath(rest.substr(0, q));
  if (!path) return std::unexpected(path.error());
  head.path = prefix + *path;
  if (q != std::string_view::npos) head.query = std::string(rest.substr(q + 1));
  return {};
}

std::expected<void, HeadRefusal> readRequestLine(std::string_view line, RequestHead& head) {
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Further spaces end up in the version and fail its length check: "GET /a b HTTP/1.1" yields the
  // version "b HTTP/1.1".
  if (sp2 == std::string_view::npos) return std::unexpected(kBadRequest);
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!isToken(method)) return std::unexpected(kBadRequest);
  head.method = std::string(method);

  // "HTTP/" digit "." digit; only major version 1 is spoken here.
  if (version.size() != 8 || !version.starts_with("HTTP/") || !isDigit(version[5]) ||
      version[6] != '.' || !isDigit(version[7])) {
    return std::unexpected(kBadRequest);
  }
  // The form is checked first, so "HTTP/2.0" is refused with 505 but "HTTP/2" with 400.
  if (version[5] != '1') return std::unexpected(kVersionNotSupported);
  // HTTP/1.0 connections count as closing, and a keep-alive option does not change that.
  head.close = version[7] == '0';
  return readTarget(target, head);
}

std::expected<void, HeadRefusal> readHeaderLine(std::string_view line, RequestHead& head) {
  // A line starting with white space continues the previous one (obsolete line folding),
  // which is refused rather than guessed at; so is white space before the colon.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    return std::unexpected(kBadRequest);
  }
  const std::string name = base::AsciiLower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  for (char c : value) {
    if (!isValueChar(c)) return std::unexpected(kBadRequest);
  }
  value = base::TrimLeft(base::TrimRight(value, " \t"), " \t");
  if (name == "connection") {
    // The header is a list: "keep-alive, Close" splits in two, and the second option matches after
    // trimming and lowering.
    for (const std::string& option : base::Split(value, ',')) {
      if (base::AsciiLower(base::TrimLeft(base::TrimRight(option, " \t"), " \t")) == "close") {
        head.close = true;
      }
    }
  } else if (name == "content-length") {
    if (value.empty()) return std::unexpected(kBadRequest);
    for (char c : value) {
      if (!isDigit(c)) return std::unexpected(kBadRequest);
    }
    // Looks for a nonzero digit instead of computing the number, so no length can overflow and
    // "000" means no body.
    if (value.find_first_not_of('0') != std::string_view::npos) head.body = true;
  } else if (name == "transfer-encoding") {
    head.body = true;
  }
  return {};
}

}  // namespace

std::expected<RequestHead, HeadRefusal> parseRequestHead(std::string_view text) {
  RequestHead head;
  bool first = true;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::unexpected(kBadRequest);  // unfinished line
    std::string_view line = text.substr(at, nl - at);
    // Moves past the newline before the line is examined, so at the empty line any difference from
    // the size means bytes after the head.
    at = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // One CR before the newline is already gone, so another one is refused. The explicit length 2
    // keeps the NUL in the search set, which a plain literal would lose.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      return std::unexpected(kBadRequest);
    }
    if (line.empty()) {
      // An empty line is refused in place of the request line, and so is anything that follows the
      // end of the head.
      if (first || at != text.size()) return std::unexpected(kBadRequest);
      return head;
    }
    auto read = first ? readRequestLine(line, head) : readHeaderLine(line, head);
    if (!read) return std::unexpected(read.error());
    first = false;
  }
  return std::unexpected(kBadRequest);  // no empty line ends the head
}

}  // namespace quarn::auth
