/*
 * Compares and classifies URL parts through libcurl and inet_pton. Text is checked for NUL bytes
 * before it is handed to them as a C string, and OriginOf rebuilds one normal spelling from the
 * parsed parts.
 */
#include "base/url.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "base/strings.hpp"

namespace quarn::base {

output::Status CheckURLText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return output::Fail(output::Error("invalid control character in URL"));
  }
  return {};
}

std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool IsLoopback(std::string_view host) {
  if (host == "localhost") return true;
  if (!CheckURLText(host)) return false;
  std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, kLoopback, 16) == 0) return true;
    // In the mapped form the IPv4 address fills the last four bytes, so byte 12 is its first
    // octet.
    return std::memcmp(v6.s6_addr, kMapped, 12) == 0 && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string OriginOf(const CurlURL& url) {
  std::string scheme = AsciiLower(url.Part(CURLUPART_SCHEME).value_or(""));
  std::string host = url.Part(CURLUPART_HOST).value_or("");
  std::string port = url.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  if (scheme.empty() || host.empty()) return "";
  // A shorter result means there were brackets, so the host is an IPv6 literal and its zone has to
  // go inside them.
  if (std::string_view bare = Unbracketed(host); bare.size() != host.size()) {
    host = "[" + std::string(bare);
    if (auto zone = url.Part(CURLUPART_ZONEID)) host += "%" + *zone;
    host += "]";
  }
  return scheme + "://" + AsciiLower(host) + ":" + port;
}

std::string OriginOf(std::string_view text) {
  if (!CheckURLText(text)) return "";
  auto url = CurlURL::New();
  if (!url || url->Set(std::string(text), CURLU_PATH_AS_IS) != CURLUE_OK) return "";
  return OriginOf(*url);
}

}  // namespace quarn::base
