// `quarn show`: one task, with its comments on request.
#pragma once

#include "commands/tree.hpp"

namespace quarn::commands {

void addShowCmd(Tree& tree);

}  // namespace quarn::commands
