/*
 * Declares the function that adds the raw request command to the tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addAPICmd(Tree& tree);

}  // namespace quarn::commands
