/*
 * Splits URLs into parts with libcurl's URL parser and looks for dot segments in request paths.
 * ParseURL gets its handle from parse, which checks the text and turns libcurl's result codes into
 * errors, then copies the parts out. HasDotSegment does not use libcurl: it decodes and splits the
 * path text itself.
 */
#include "client/url.hpp"

#include "base/libcurl.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"

namespace quarn::client {

namespace {

output::Result<base::CurlURL> parse(std::string_view text) {
  // Has to come before Set: libcurl reads a URL as a C string, so a NUL would silently cut the
  // text to what stands before it.
  QUARN_TRY_STATUS(base::CheckURLText(text));
  QUARN_TRY(auto u, base::CurlURL::New());
  // Dot segments are kept as typed: the path is the server's business, not ours.
  CURLUcode rc = u.Set(std::string(text), CURLU_PATH_AS_IS);
  if (rc == CURLUE_NO_HOST) return output::Fail(output::Error("missing host"));
  if (rc != CURLUE_OK) return output::Fail(output::Error(base::AsciiLower(u.Describe(rc))));
  return u;
}

}  // namespace

output::Result<URLParts> ParseURL(std::string_view text) {
  QUARN_TRY(auto u, parse(text));
  URLParts parts;
  parts.scheme = base::AsciiLower(u.Part(CURLUPART_SCHEME).value_or(""));
  parts.host = u.Part(CURLUPART_HOST).value_or("");
  parts.port = u.Part(CURLUPART_PORT).value_or("");
  parts.path = u.Part(CURLUPART_PATH).value_or("");
  if (parts.host.empty()) return output::Fail(output::Error("missing host"));
  if (parts.path.empty()) parts.path.push_back('/');
  return parts;
}

bool HasDotSegment(std::string_view path) {
  path = path.substr(0, path.find('?'));
  std::string decoded;
  decoded.reserve(path.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoded until nothing changes, so that "%252e" counts as a dot for a server that decodes
  // twice.
  std::string text(path);
  for (int round = 0; round < 4; ++round) {
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
      // A "%" without two hex digits after it is copied as it is.
      if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
        decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
      } else {
        decoded += text[i] == '\\' ? '/' : text[i];
      }
    }
    // "%252e" becomes "%2e" in the first round and "." in the second; the third changes nothing
    // and ends the loop.
    if (decoded == text) break;
    text = decoded;
  }
  size_t start = 0;
  // "<=" also admits the empty segment after a final slash.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view segment(text.data() + start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace quarn::client
