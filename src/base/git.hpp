// The one way this program runs git: through the process runner, with an environment from
// which git's own variables are removed.
#pragma once

#include <string>
#include <vector>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::base {

// The environment without any GIT_ variable (git sets them while running hooks, and they would
// point repository and branch detection elsewhere), plus GIT_OPTIONAL_LOCKS=0 at the end.
std::vector<std::string> ScrubGitEnv(const std::vector<std::string>& environment);

// Runs git with the arguments in dir (empty: the working directory) under this process's
// environment scrubbed by ScrubGitEnv; the output without trailing line endings.
output::Result<std::string> RunGit(const Context& ctx, const std::vector<std::string>& args,
                                   const std::string& dir = "");

}  // namespace quarn::base
