#include "trust/origin.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

#include "base/strings.hpp"

namespace quarn::trust {
namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of the parsed URL, or an empty optional when the URL has none.
std::optional<std::string> part(CURLU* h, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(h, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// The scheme as the user wrote it ("HTTPS" in "HTTPS://x"), or empty text when the URL
// does not start with one; quoted in messages as typed.
std::string_view writtenScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return {};
  return text.substr(0, i);
}

bool supported(std::string_view lowerScheme) {
  return lowerScheme == "http" || lowerScheme == "https";
}

output::Error unsupportedScheme(std::string_view written) {
  return output::Errorf("unsupported scheme {}", base::Quote(written));
}

output::Error missingHost() { return output::Errorf("missing host"); }

std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

output::Result<std::string> Origin(std::string_view raw) {
  std::string text(base::TrimSpace(raw));
  std::string_view written = writtenScheme(text);
  std::string scheme = base::AsciiLower(written);

  // The URL parser takes C strings: an embedded NUL would silently cut the URL short.
  if (text.find('\0') != std::string::npos) {
    return Fail(output::Errorf("parse {}: invalid control character in URL", base::Quote(text)));
  }
  UrlHandle url(curl_url());
  if (!url) return Fail(output::Errorf("parse {}: out of memory", base::Quote(text)));
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    if (rc == CURLUE_BAD_SCHEME || rc == CURLUE_BAD_SLASHES) {
      if (!supported(scheme)) return Fail(unsupportedScheme(written));
      return Fail(missingHost());
    }
    if (rc == CURLUE_NO_HOST) return Fail(missingHost());
    return Fail(
        output::Errorf("parse {}: {}", base::Quote(text), lowerFirst(curl_url_strerror(rc))));
  }

  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
      part(url.get(), CURLUPART_OPTIONS)) {
    return Fail(output::Errorf("server URL must not contain user info"));
  }
  if (!supported(scheme)) return Fail(unsupportedScheme(written));

  // The parser forgives "http:/host" and "http:///host"; an authority must follow "//".
  std::string_view rest = std::string_view(text).substr(written.size() + 1);
  if (!base::HasPrefix(rest, "//") || base::HasPrefix(rest, "///")) return Fail(missingHost());

  std::string host = part(url.get(), CURLUPART_HOST).value_or("");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (auto zone = part(url.get(), CURLUPART_ZONEID)) host += "%" + *zone;
  }
  if (host.empty()) return Fail(missingHost());
  for (unsigned char c : host) {
    if (c > 127) {
      return Fail(
          output::Errorf("host {} contains non-ASCII characters; use its punycode (xn--) form",
                         base::Quote(base::UnicodeLower(host))));
    }
  }
  host = base::AsciiLower(host);

  std::string port = part(url.get(), CURLUPART_PORT).value_or(scheme == "https" ? "443" : "80");
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return scheme + "://" + host + ":" + port;
}

}  // namespace quarn::trust
