// Shell completion scripts for bash, zsh and fish, generated from the live command tree so
// that they always offer exactly the commands, aliases and flags the program has.
#pragma once

#include <string>

#include "commands/tree.hpp"

namespace quarn::commands {

std::string BashCompletion(const Tree& tree);
std::string ZshCompletion(const Tree& tree);
std::string FishCompletion(const Tree& tree);

void addCompletionCmd(Tree& tree);

}  // namespace quarn::commands
