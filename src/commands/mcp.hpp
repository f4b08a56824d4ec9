/*
 * Declares the hook that adds the `mcp` command to a tree.
 */
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addMcpCmd(Tree& tree);

}  // namespace quarn::commands
