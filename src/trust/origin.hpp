// Server URLs reduced to the part trust is given for: scheme, host and port.
#pragma once

#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::trust {

// The origin of a server URL: lower-case scheme ("http" or "https"), "://", lower-case host
// (an IPv6 address in brackets), ":" and the port, written out even when it is the scheme's
// default. Path, query and fragment play no part. URLs with user information, other schemes,
// no host, or a host outside ASCII are refused.
output::Result<std::string> Origin(std::string_view raw);

}  // namespace quarn::trust
