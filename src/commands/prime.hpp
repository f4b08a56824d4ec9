/*
 * Registers the command that prints the agent prompt on a command tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addPrimeCmd(Tree& tree);

}  // namespace quarn::commands
