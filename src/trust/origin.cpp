#include "trust/origin.hpp"

#include <cctype>
#include <optional>

#include "base/libcurl.hpp"
#include "base/strings.hpp"
#include "base/url.hpp"

namespace quarn::trust {
namespace {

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

  if (auto checked = base::CheckURLText(text); !checked) {
    return Fail(output::Wrapf(std::move(checked.error()), "parse " + base::Quote(text)));
  }
  auto url = base::CurlURL::New();
  if (!url) return Fail(output::Wrapf(std::move(url.error()), "parse " + base::Quote(text)));
  CURLUcode rc = url->Set(text, CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    if (rc == CURLUE_BAD_SCHEME || rc == CURLUE_BAD_SLASHES) {
      if (!supported(scheme)) return Fail(unsupportedScheme(written));
      return Fail(missingHost());
    }
    if (rc == CURLUE_NO_HOST) return Fail(missingHost());
    return Fail(output::Errorf("parse {}: {}", base::Quote(text),
                               lowerFirst(std::string(url->Describe(rc)))));
  }

  if (url->Part(CURLUPART_USER) || url->Part(CURLUPART_PASSWORD) || url->Part(CURLUPART_OPTIONS)) {
    return Fail(output::Errorf("server URL must not contain user info"));
  }
  if (!supported(scheme)) return Fail(unsupportedScheme(written));

  // The parser forgives "http:/host" and "http:///host"; an authority must follow "//".
  std::string_view rest = std::string_view(text).substr(written.size() + 1);
  if (!base::HasPrefix(rest, "//") || base::HasPrefix(rest, "///")) return Fail(missingHost());

  std::string host = url->Part(CURLUPART_HOST).value_or("");
  // The parser hands the host back percent-decoded; a "%" left in it would be decoded once
  // more when the origin is read again, so the origin would not name the host it came from.
  if (host.find('%') != std::string::npos) {
    return Fail(output::Errorf("parse {}: bad hostname", base::Quote(text)));
  }
  std::string_view bare = base::Unbracketed(host);
  if (bare.empty()) return Fail(missingHost());
  for (unsigned char c : bare) {
    if (c > 127) {
      return Fail(
          output::Errorf("host {} contains non-ASCII characters; use its punycode (xn--) form",
                         base::Quote(base::UnicodeLower(bare))));
    }
  }
  return base::OriginOf(*url);
}

}  // namespace quarn::trust
