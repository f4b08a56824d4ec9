/*
 * Declares the call that adds the init command to a command tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addInitCmd(Tree& tree);

}  // namespace quarn::commands
