#include "client/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/strings.hpp"

namespace quarn::client {

namespace {

struct URLDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using URLHandle = std::unique_ptr<CURLU, URLDeleter>;

// The part, or empty when the URL lacks it.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

output::Result<URLHandle> parse(std::string_view text) {
  URLHandle u(curl_url());
  if (!u) return output::Fail(output::Error("out of memory"));
  std::string copy(text);
  // Dot segments are kept as typed: the path is the server's business, not ours.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), CURLU_PATH_AS_IS);
  if (rc == CURLUE_NO_HOST) return output::Fail(output::Error("missing host"));
  if (rc != CURLUE_OK) return output::Fail(output::Error(base::AsciiLower(curl_url_strerror(rc))));
  return u;
}

}  // namespace

output::Result<URLParts> ParseURL(std::string_view text) {
  auto u = parse(text);
  if (!u) return output::Fail(std::move(u.error()));
  URLParts parts;
  parts.scheme = base::AsciiLower(part(u->get(), CURLUPART_SCHEME));
  parts.host = part(u->get(), CURLUPART_HOST);
  parts.port = part(u->get(), CURLUPART_PORT);
  parts.path = part(u->get(), CURLUPART_PATH);
  if (parts.host.empty()) return output::Fail(output::Error("missing host"));
  if (parts.path.empty()) parts.path.push_back('/');
  return parts;
}

std::string OriginOf(std::string_view text) {
  auto u = parse(text);
  if (!u) return "";
  std::string scheme = base::AsciiLower(part(u->get(), CURLUPART_SCHEME));
  std::string host = base::AsciiLower(part(u->get(), CURLUPART_HOST));
  std::string port = part(u->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty()) return "";
  return scheme + "://" + host + ":" + port;
}

}  // namespace quarn::client
