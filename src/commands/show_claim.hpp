#pragma once

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// Moves the task to In Progress, assigns the bot and tags it with the current branch; safe to
// repeat. Returns the task as it then is.
output::Result<client::Task> runClaim(const base::Context& ctx, runtime& rt, int64_t taskID);

void addShowCmd(Tree& tree);
void addClaimCmd(Tree& tree);

}  // namespace quarn::commands
