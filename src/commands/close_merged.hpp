#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "commands/commit_refs.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// The comment a task gets when a commit completes it; the subject is HTML-escaped.
std::string completionComment(const std::string& shortHash, const std::string& subject);

// Completes every task the commits reference that is not done yet, each once, in the order
// first referenced (with dryRun, only collects them). A reference that names no task of the
// project is a warning line; any other failure ends the run. Returns the tasks completed.
output::Result<std::vector<client::Task>> runCloseMerged(const base::Context& ctx, runtime& rt,
                                                         const std::vector<commitRefs>& commits,
                                                         bool dryRun, std::ostream& warnings);

void addCloseMergedCmd(Tree& tree);

}  // namespace quarn::commands
