// `quarn release`: the bot gives a task back, so that another agent can claim it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// Takes the bot off the task, moves it back to Todo unless it is done or scrapped, and detaches
// the current branch's label; the reason, when given, is posted as a comment first. A task the
// bot does not hold is left as it is. Returns the task as it then is.
output::Result<client::Task> runRelease(const base::Context& ctx, Runtime& rt, int64_t taskID,
                                        const std::optional<std::string>& reason);

void addReleaseCmd(Tree& tree);

}  // namespace quarn::commands
