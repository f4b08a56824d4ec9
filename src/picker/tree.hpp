// The project tree the picker shows: every project under its parent, siblings in the server's
// order.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "client/types.hpp"

namespace quarn::picker {

// One project in the tree. The project itself belongs to the caller's list.
struct Node {
  const client::Project* project = nullptr;
  int depth = 0;                // 0 for a root, parent's depth + 1 below
  std::vector<Node*> children;  // sorted
};

// The roots of the tree and the storage of every node. Nodes keep their addresses when the
// forest is moved.
struct Forest {
  std::vector<Node*> roots;  // sorted
  std::vector<std::unique_ptr<Node>> nodes;
};

// Places every project under the project its ParentProjectID names, or at the root when it
// names none or one that is not in the list, and sorts each level by Position, then by title
// byte-wise. Projects whose parent links go round in a circle reach no root and are left out.
// Each entry of the list is one node, so a server that sends an id twice cannot make a node
// its own descendant; a parent id that several entries share names the first of them.
Forest buildForest(std::span<const client::Project> projects);

}  // namespace quarn::picker
