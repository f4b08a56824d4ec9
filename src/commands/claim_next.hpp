// `quarn claim --next`: the most urgent ready task that no other agent holds.
#pragma once

#include "commands/runtime.hpp"

namespace quarn::commands {

// Claims a candidate whose assignment the server accepts and that is still ready once assigned
// (else the assignment is taken back and the next one tried). Candidates are the ready tasks
// without the bot among their assignees, the highest priority first, then the lowest index;
// an agent starts at a random one of the first few and goes on in that order. NOT_FOUND when
// no task is ready; CONFLICT when every try of three listings was lost.
output::Result<client::Task> runClaimNext(const base::Context& ctx, Runtime& rt);

}  // namespace quarn::commands
