// The branch the task commands tag tasks with.
#pragma once

#include <string>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::commands {

// The checked-out branch, or empty outside a work tree, on a detached HEAD or without git.
std::string currentGitBranch(const base::Context& ctx);

// The label that tags a task with a branch: "quarn:branch:" and the name as git prints it.
std::string branchLabel(const std::string& branch);

}  // namespace quarn::commands
