// Finding the Kolvano server behind what a person types: a host, a host and port, a URL copied
// from the browser or the API URL itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "client/types.hpp"
#include "output/error.hpp"

namespace quarn::client {

// The server's default port, tried when the typed text names none.
inline constexpr std::string_view defaultServerPort = "3456";

struct DiscoveredServer {
  std::string BaseURL{};  // canonical base URL, without trailing slash
  client::Info Info{};
};

// Tries the candidates of the typed text one after another, asking each for "/info" without
// credentials, and returns the first that answers. VALIDATION_ERROR when the text is empty or
// no URL, or when no candidate answered (listing every attempt and the last error).
output::Result<DiscoveredServer> DiscoverServer(const base::Context& ctx, std::string_view input);

// The candidate base URLs for the text (surrounding white space already removed), in the
// order they are tried: typed or implied scheme first (plain HTTP first, with an HTTPS
// fallback, only for a typed "http://" or an untyped local host), the host as given first and
// with the default port second when none was given.
output::Result<std::vector<std::string>> serverCandidates(std::string_view input);

}  // namespace quarn::client
