// URL parsing for the client: the parts discovery needs and the paths it refuses. Origins, for
// the bearer-token rule, are base::OriginOf.
#pragma once

#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::client {

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // as written; an IPv6 literal keeps its square brackets
  std::string port;    // as written; empty when the URL names none
  std::string path;    // "/" when the URL has none
};

// Parses an absolute URL. Fails on text that is not one, or that has no host.
output::Result<URLParts> ParseURL(std::string_view text);

// Whether a request path (before any "?") holds a "." or ".." segment, also when its dots or
// slashes are percent-encoded or a backslash stands for a slash: such a path could resolve,
// in libcurl or in a proxy in front of the server, to a place outside the API root.
bool HasDotSegment(std::string_view path);

}  // namespace quarn::client
