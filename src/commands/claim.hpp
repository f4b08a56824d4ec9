// `quarn claim`: the bot takes a task, moves it to In Progress and tags it with the branch.
#pragma once

#include <cstdint>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// The rest of a claim once the bot is assigned: In Progress, the branch label, a fresh fetch.
output::Result<client::Task> finishClaim(const base::Context& ctx, Runtime& rt, int64_t taskID);

void addClaimCmd(Tree& tree);

}  // namespace quarn::commands
