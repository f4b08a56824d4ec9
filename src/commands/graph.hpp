// `quarn graph`: the project's tasks drawn with their blockers and subtasks, as a tree for a
// person, as Mermaid or Graphviz for documents, as JSON for agents.
#pragma once

#include <string>

#include "commands/list.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct GraphFlags {
  bool all = false;   // completed and scrapped tasks too
  ListFlags filters;  // the tasks drawn, narrowed as list narrows them
};

// The graph of the listed tasks in one of the formats tree, mermaid, dot, svg, json; colour
// applies to the tree.
output::Result<std::string> runGraph(const base::Context& ctx, Runtime& rt, const GraphFlags& flags,
                                     const std::string& format, bool colour);

void addGraphCmd(Tree& tree);

}  // namespace quarn::commands
