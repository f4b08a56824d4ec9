// The frontend URLs quarn could not record in a .quarn.yml: a file that is not exactly as
// quarn writes it (edited by hand, a link) is never rewritten, so the URL the server gave is
// kept in the state directory instead (frontend_urls.json, owner-only), one per server and
// file, and the next run has it without asking the server again.
#pragma once

#include <optional>
#include <string>

#include "config/config.hpp"
#include "output/error.hpp"

namespace quarn::config {

// The URL kept for the file and server of cfg; none when none was kept, when the state
// directory cannot be read, or when what is kept is not a plain URL.
std::optional<std::string> KeptFrontendURL(const Config& cfg);

// Keeps url for the file and server of cfg, replacing what was kept for them.
output::Status KeepFrontendURL(const Config& cfg, const std::string& url);

}  // namespace quarn::config
