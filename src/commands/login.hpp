/*
 * Declares the call that adds the login command to a command tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addLoginCmd(Tree& tree);

}  // namespace quarn::commands
