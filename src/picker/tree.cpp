#include "picker/tree.hpp"

#include <algorithm>
#include <unordered_map>

namespace quarn::picker {

namespace {

void sortAndAssignDepth(std::vector<Node*>& nodes, int depth) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) {
    if (a->project->Position != b->project->Position) {
      return a->project->Position < b->project->Position;
    }
    return a->project->Title < b->project->Title;  // std::string compares bytes as unsigned
  });
  for (Node* n : nodes) {
    n->depth = depth;
    sortAndAssignDepth(n->children, depth + 1);
  }
}

}  // namespace

Forest buildForest(std::span<const client::Project> projects) {
  Forest forest;
  forest.nodes.reserve(projects.size());
  std::unordered_map<int64_t, Node*> byID;
  for (const client::Project& p : projects) {
    auto& node = forest.nodes.emplace_back(std::make_unique<Node>());
    node->project = &p;
    byID.try_emplace(p.ID, node.get());
  }
  for (const auto& owned : forest.nodes) {
    Node* n = owned.get();
    int64_t parentID = n->project->ParentProjectID;
    auto parent = parentID != 0 ? byID.find(parentID) : byID.end();
    if (parent != byID.end()) {
      parent->second->children.push_back(n);
    } else {
      forest.roots.push_back(n);
    }
  }
  sortAndAssignDepth(forest.roots, 0);
  return forest;
}

}  // namespace quarn::picker
