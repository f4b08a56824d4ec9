#include "picker/tree.hpp"

#include <algorithm>
#include <unordered_map>

namespace quarn::picker {

namespace {

// Sorts every level and gives each node its depth. A loop over a stack of levels, not
// recursion: a server may send a parent chain hundreds of thousands deep.
void sortAndAssignDepth(std::vector<Node*>& roots) {
  std::vector<std::pair<std::vector<Node*>*, int>> levels{{&roots, 0}};
  while (!levels.empty()) {
    auto [nodes, depth] = levels.back();
    levels.pop_back();
    std::stable_sort(nodes->begin(), nodes->end(), [](const Node* a, const Node* b) {
      if (a->project->Position != b->project->Position) {
        return a->project->Position < b->project->Position;
      }
      return a->project->Title < b->project->Title;  // std::string compares bytes as unsigned
    });
    for (Node* n : *nodes) {
      n->depth = depth;
      if (!n->children.empty()) levels.emplace_back(&n->children, depth + 1);
    }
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
  sortAndAssignDepth(forest.roots);
  return forest;
}

}  // namespace quarn::picker
