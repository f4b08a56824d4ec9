// What the configuration needs to know about the repository it lives in.
#pragma once

#include <string>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::config {

// The top directory of the git work tree that contains `start` (empty: the working
// directory), as "git rev-parse --show-toplevel" reports it, run bound to ctx (through
// base::RunGit, so variables such as GIT_DIR of a hook that runs quarn do not redirect it). When
// git cannot tell (not installed, not a repository, failure, cancelled, no answer), the absolute
// form of `start`. Fails only when the working directory cannot be learned.
output::Result<std::string> RepoRoot(const base::Context& ctx, const std::string& start);

// "bot-" and the repository directory's name reduced to a-z, 0-9 and single hyphens:
// "/work/My_Repo.git" gives "bot-my-repo-git"; a name with nothing usable gives "bot".
std::string SuggestedBotUsername(const std::string& root);

}  // namespace quarn::config
