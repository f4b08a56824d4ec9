// The two git routines the task commands share.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::commands {

// Runs git in the working directory; the output without trailing line endings.
output::Result<std::string> runGit(const base::Context& ctx, const std::vector<std::string>& args);

// The checked-out branch, or empty outside a work tree, on a detached HEAD or without git.
std::string currentGitBranch(const base::Context& ctx);

// The label that tags a task with a branch: "quarn:branch:" and the name as git prints it.
std::string branchLabel(const std::string& branch);

}  // namespace quarn::commands
