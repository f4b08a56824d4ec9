#pragma once

#include <vector>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// Moves the task to In Progress, assigns the bot and tags it with the current branch; safe to
// repeat. Returns the task as it then is.
output::Result<client::Task> runClaim(const base::Context& ctx, runtime& rt, int64_t taskID);

// The rest of a claim once the bot is assigned: In Progress, the branch label, a fresh fetch.
output::Result<client::Task> finishClaim(const base::Context& ctx, runtime& rt, int64_t taskID);

// The ready tasks an agent may race for: those without the bot among their assignees, the
// highest priority first, then the lowest index.
std::vector<client::Task> claimCandidates(std::vector<client::Task> ready, int64_t botID);

// Claims the first candidate whose assignment the server accepts; NOT_FOUND when none is left.
output::Result<client::Task> runClaimNext(const base::Context& ctx, runtime& rt);

// Whether the error is, or wraps, a CONFLICT.
bool isConflict(const output::Error& e);

void addShowCmd(Tree& tree);
void addClaimCmd(Tree& tree);

}  // namespace quarn::commands
