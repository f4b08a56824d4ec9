/*
 * Declares one function that receives the command Tree by mutable reference.
 */
#pragma once

#include <string>
#include <vector>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

void addCreateCmd(Tree& tree);

}  // namespace quarn::commands
