#include "client/discover.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "base/url.hpp"
#include "client/client.hpp"
#include "client/url.hpp"

namespace quarn::client {

output::Result<std::vector<std::string>> serverCandidates(std::string_view input) {
  // ParseURL below refuses a NUL, which would otherwise cut the text short, and discovery would
  // then ask a server other than the one typed.
  std::string_view text = base::TrimRight(input, "/");
  if (base::HasSuffix(text, "/api/v1")) text.remove_suffix(7);
  if (base::HasSuffix(text, "/api/v2")) text.remove_suffix(7);
  text = base::TrimRight(text, "/");

  bool typed = base::HasPrefix(text, "http://") || base::HasPrefix(text, "https://");
  std::string full = typed ? std::string(text) : "https://" + std::string(text);
  QUARN_TRY(auto url, ParseURL(full));

  // The parser hands the host back percent-decoded; a "%" left in it would be decoded once
  // more when a candidate is read again, naming another host than the one typed.
  if (url.host.find('%') != std::string::npos) {
    return output::Fail(output::Error("bad hostname"));
  }

  std::vector<std::string> schemes;
  if (url.scheme == "http" || (!typed && base::IsLoopback(base::Unbracketed(url.host)))) {
    schemes = {"http", "https"};
  } else {
    schemes = {"https"};
  }
  std::vector<std::string> hosts;
  if (url.port.empty()) {
    hosts = {url.host, url.host + ":" + std::string(defaultServerPort)};
  } else {
    hosts = {url.host + ":" + url.port};
  }
  std::string path(base::TrimRight(url.path, "/"));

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
    return output::Fail(output::WrapAs(output::Code::ValidationError, std::move(cause),
                                       "can't parse server URL {}: {}", base::Quote(trimmed),
                                       cause));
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
