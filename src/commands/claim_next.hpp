// `quarn claim --next`: the most urgent ready task that no other agent holds.
#pragma once

#include "commands/runtime.hpp"

namespace quarn::commands {

// Claims the first candidate whose assignment the server accepts; NOT_FOUND when none is left.
// Candidates are the ready tasks without the bot among their assignees, the highest priority
// first, then the lowest index.
output::Result<client::Task> runClaimNext(const base::Context& ctx, Runtime& rt);

}  // namespace quarn::commands
