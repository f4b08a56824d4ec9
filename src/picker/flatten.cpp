#include "picker/flatten.hpp"

#include "picker/match.hpp"

namespace quarn::picker {

namespace {

void appendAll(const Node* n, std::vector<Row>& rows) {
  Row& row = rows.emplace_back();
  row.project = n->project;
  row.depth = n->depth;
  for (const Node* child : n->children) appendAll(child, rows);
}

// Appends the node's row and the rows of its children when the node or one of its
// descendants matches; reports whether the node stayed.
bool appendMatching(const Node* n, std::string_view query, std::vector<Row>& rows) {
  auto offsets = matchTitle(query, n->project->Title);
  // The node's place comes before its children; it is filled or dropped once they are known.
  size_t place = rows.size();
  rows.emplace_back();
  bool childStayed = false;
  for (const Node* child : n->children) {
    if (appendMatching(child, query, rows)) childStayed = true;
  }
  if (!offsets && !childStayed) {
    rows.resize(place);
    return false;
  }
  Row& row = rows[place];
  row.project = n->project;
  row.depth = n->depth;
  row.dimmed = !offsets;
  if (offsets) row.matches = byteToRuneIndexes(n->project->Title, *offsets);
  return true;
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
