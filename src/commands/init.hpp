#pragma once

#include <ostream>
#include <string>

#include "bootstrap/options.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// The text after a successful init: the bot, the config file, the project, and the hook
// snippets when no hook was chosen.
void printPostInitSummary(std::ostream& w, const bootstrap::InitReport& res);

// Each non-empty line of s with prefix in front, trailing newlines dropped.
std::string indent(const std::string& s, const std::string& prefix);

void addInitCmd(Tree& tree);

}  // namespace quarn::commands
