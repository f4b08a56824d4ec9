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

void addCloseMergedCmd(Tree& tree);

}  // namespace quarn::commands
