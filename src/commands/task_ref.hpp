// Task references as people write them: "PROJ-12", "#12" or "12".
#pragma once

#include <cstdint>
#include <string_view>

#include "output/error.hpp"

namespace quarn::commands {

// The task number (the index within the project) a reference names. The reference is read
// trimmed; a "PROJ-" prefix must match the project's identifier, without regard to letter
// case, when the configuration names one. Failures are VALIDATION_ERROR.
output::Result<int64_t> parseTaskRef(std::string_view raw, std::string_view projectIdentifier);

// A reference in text that may name tasks of other trackers too (the "Refs:" trailers of
// commits, which close-merged acts on unattended): as parseTaskRef, except that a "PROJ-"
// prefix counts only when the configuration names that identifier, so that without one only
// "#12" and "12" name a task of this project.
output::Result<int64_t> parseCommitTaskRef(std::string_view raw,
                                           std::string_view projectIdentifier);

}  // namespace quarn::commands
