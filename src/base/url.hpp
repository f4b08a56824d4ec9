// The URL pieces that the client and the trust store share: the check that keeps a URL whole
// on its way into C-string parsers, the host of an IPv6 literal, the loopback test and the
// one form of an origin.
#pragma once

#include <string>
#include <string_view>

#include "base/libcurl.hpp"
#include "output/error.hpp"

namespace quarn::base {

// Fails with "invalid control character in URL" when text holds a NUL byte: libcurl and the
// address parser read C strings, so they would parse the text before it as the whole.
output::Status CheckURLText(std::string_view text);

// The host without the square brackets of an IPv6 literal ("[::1]" gives "::1"); any other
// host as it is.
std::string_view Unbracketed(std::string_view host);

// Whether the host name (without port or brackets) names this machine: "localhost" exactly,
// or an IP literal in 127.0.0.0/8, ::1, or the IPv4-mapped form of a 127 address.
bool IsLoopback(std::string_view host);

// The origin of a parsed URL: "scheme://host:port" with scheme and host (an IPv6 literal in
// brackets, with its zone when the URL names one) in lower case, and the port written out even
// when it is the scheme's default, so that two URLs of one origin give the same text. Empty
// when the URL has no scheme or no host.
std::string OriginOf(const CurlURL& url);
// The same for text, which libcurl parses as it is (path dot segments kept); empty when the text
// is no URL.
std::string OriginOf(std::string_view text);

}  // namespace quarn::base
