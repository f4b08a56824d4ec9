// The lines of the picker's list: the tree in reading order, narrowed by the filter text.
#pragma once

#include <string_view>
#include <vector>

#include "client/types.hpp"
#include "picker/tree.hpp"

namespace quarn::picker {

struct Row {
  const client::Project* project = nullptr;  // none marks the "Create a new project" row
  int depth = 0;
  bool dimmed = false;       // shown only as the ancestor of a match; not itself a match
  std::vector<int> matches;  // code point positions of the title to highlight, ascending

  bool isCreate() const { return project == nullptr; }
  bool selectable() const { return isCreate() || !dimmed; }
};

// Every node in depth-first pre-order when the query is empty. Otherwise only the nodes whose
// title matches and their ancestors; an ancestor that does not match itself is dimmed, so the
// path to every match stays visible. The create row is not part of the result.
std::vector<Row> flatten(const std::vector<Node*>& forest, std::string_view query);

}  // namespace quarn::picker
