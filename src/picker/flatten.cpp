#include "picker/flatten.hpp"

#include "picker/match.hpp"

namespace quarn::picker {

namespace {

// Both walks keep their own stack instead of recursing: a server may send a parent chain
// hundreds of thousands deep.

void appendAll(const Node* root, std::vector<Row>& rows) {
  std::vector<const Node*> stack{root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    Row& row = rows.emplace_back();
    row.project = n->project;
    row.depth = n->depth;
    stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
  }
}

// Appends each node's row, in pre-order, when the node or one of its descendants matches: a
// node's place comes before its children and is filled or dropped once they are known.
void appendMatching(const Node* root, std::string_view query, std::vector<Row>& rows) {
  struct Frame {
    const Node* node;
    size_t place;          // the index of the node's row
    size_t nextChild = 0;  // the next child to visit
    bool childStayed = false;
  };
  std::vector<Frame> stack;
  auto enter = [&](const Node* n) {
    stack.push_back({n, rows.size()});
    rows.emplace_back();
  };
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.nextChild < top.node->children.size()) {
      enter(top.node->children[top.nextChild++]);
      continue;
    }
    Frame done = top;
    stack.pop_back();
    auto offsets = matchTitle(query, done.node->project->Title);
    if (!offsets && !done.childStayed) {
      rows.resize(done.place);
      continue;
    }
    Row& row = rows[done.place];
    row.project = done.node->project;
    row.depth = done.node->depth;
    row.dimmed = !offsets;
    if (offsets) row.matches = byteToRuneIndexes(done.node->project->Title, *offsets);
    if (!stack.empty()) stack.back().childStayed = true;
  }
}

}  // namespace

std::vector<Row> flatten(const std::vector<Node*>& forest, std::string_view query) {
  std::vector<Row> rows;
  for (const Node* root : forest) {
    if (query.empty()) {
      appendAll(root, rows);
    } else {
      appendMatching(root, query, rows);
    }
  }
  return rows;
}

}  // namespace quarn::picker
