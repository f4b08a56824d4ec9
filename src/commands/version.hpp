/*
 * Declares the function that adds the version command to a command tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addVersionCmd(Tree& tree);

}  // namespace quarn::commands
