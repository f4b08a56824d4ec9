#include "client/discover.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "base/strings.hpp"
#include "client/client.hpp"
#include "client/url.hpp"

namespace quarn::client {

bool isLoopback(std::string_view host) {
  if (host == "localhost") return true;
  // The address parser reads a C string; "127.0.0.1\0x" is no address.
  if (host.find('\0') != std::string_view::npos) return false;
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
    return std::memcmp(v6.s6_addr, kMapped, 12) == 0 && v6.s6_addr[12] == 127;
  }
  return false;
}

output::Result<std::vector<std::string>> serverCandidates(std::string_view input) {
  // The URL parser takes a C string: a NUL would silently cut the text short, and discovery
  // would then ask a server other than the one typed.
  if (input.find('\0') != std::string_view::npos) {
    return output::Fail(output::Error("invalid control character in URL"));
  }
  std::string_view text = base::TrimRight(input, "/");
  if (base::HasSuffix(text, "/api/v1")) text.remove_suffix(7);
  if (base::HasSuffix(text, "/api/v2")) text.remove_suffix(7);
  text = base::TrimRight(text, "/");

  bool typed = base::HasPrefix(text, "http://") || base::HasPrefix(text, "https://");
  std::string full = typed ? std::string(text) : "https://" + std::string(text);
  auto url = ParseURL(full);
  if (!url) return output::Fail(std::move(url.error()));

  // The parser hands the host back percent-decoded; a "%" left in it would be decoded once
  // more when a candidate is read again, naming another host than the one typed.
  if (url->host.find('%') != std::string::npos) {
    return output::Fail(output::Error("bad hostname"));
  }

  // The host name without the brackets of an IPv6 literal, for the loopback test.
  std::string_view hostname = url->host;
  if (hostname.size() >= 2 && hostname.front() == '[' && hostname.back() == ']') {
    hostname = hostname.substr(1, hostname.size() - 2);
  }
  std::vector<std::string> schemes;
  if (url->scheme == "http" || (!typed && isLoopback(hostname))) {
    schemes = {"http", "https"};
  } else {
    schemes = {"https"};
  }
  std::vector<std::string> hosts;
  if (url->port.empty()) {
    hosts = {url->host, url->host + ":" + std::string(defaultServerPort)};
  } else {
    hosts = {url->host + ":" + url->port};
  }
  std::string path(base::TrimRight(url->path, "/"));

  std::vector<std::string> out;
  for (const auto& scheme : schemes) {
    for (const auto& host : hosts) {
      std::string candidate(base::TrimRight(scheme + "://" + host + path, "/"));
      if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
    }
  }
  return out;
}

output::Result<DiscoveredServer> DiscoverServer(const base::Context& ctx, std::string_view input) {
  std::string trimmed(base::TrimSpace(input));
  if (trimmed.empty()) {
    return output::Fail(output::New(output::Code::ValidationError, "server URL is required"));
  }
  auto candidates = serverCandidates(trimmed);
  if (!candidates) {
    output::Error cause = std::move(candidates.error());
    return output::Fail(output::Wrap(output::Code::ValidationError, cause,
                                     "can't parse server URL {}: {}", base::Quote(trimmed), cause));
  }
  std::vector<std::string> attempts;
  std::optional<output::Error> last;
  for (const auto& candidate : *candidates) {
    attempts.push_back(candidate + "/api/v2/info");
    // Discovery sends no credentials: the server is not yet trusted with any.
    Client c(candidate, "");
    auto info = c.Info(ctx);
    if (info) return DiscoveredServer{candidate, std::move(*info)};
    last = std::move(info.error());
  }
  return output::Fail(output::New(
      output::Code::ValidationError,
      "couldn't find a Kolvano instance reachable from {} — tried:\n  - {}\nlast error: {}",
      base::Quote(trimmed), base::Join(attempts, "\n  - "),
      last ? last->message() : std::string()));
}

}  // namespace quarn::client
