// The task graph of `quarn graph`: tasks as nodes, "blocks" and "parent" relations as edges,
// and the forms it is drawn in. Task titles come from the server, so each form escapes them
// for its own syntax: a title can neither break out of a Mermaid label or a DOT string nor
// reach a terminal with its control characters. Every form is drawn in time linear in the
// nodes and edges: lookups go through maps built once, and a node is expanded at most once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.hpp"

namespace quarn::commands {

struct GraphNode {
  int64_t ID = 0;
  std::string Identifier{};  // the task reference: "WEB-12", or "#12" without an identifier
  std::string Title{};
  std::string Status{};  // todo, in-progress, in-review, completed, scrapped; empty for others
  bool Done = false;
  int64_t Priority = 0;
  std::string URL{};
};
constexpr auto jsonFields(std::type_identity<GraphNode>) {
  return std::make_tuple(base::Field("id", &GraphNode::ID),
                         base::Field("identifier", &GraphNode::Identifier),
                         base::Field("title", &GraphNode::Title),
                         base::Field("status", &GraphNode::Status, base::kOmitEmpty),
                         base::Field("done", &GraphNode::Done),
                         base::Field("priority", &GraphNode::Priority, base::kOmitEmpty),
                         base::Field("url", &GraphNode::URL, base::kOmitEmpty));
}

// "blocks": From blocks To (To is blocked by From). "parent": From is the parent task of To.
inline constexpr std::string_view kEdgeBlocks = "blocks";
inline constexpr std::string_view kEdgeParent = "parent";

struct GraphEdge {
  int64_t From = 0;
  int64_t To = 0;
  std::string Kind{};
  bool operator==(const GraphEdge&) const = default;
};
constexpr auto jsonFields(std::type_identity<GraphEdge>) {
  return std::make_tuple(base::Field("from", &GraphEdge::From), base::Field("to", &GraphEdge::To),
                         base::Field("kind", &GraphEdge::Kind));
}

struct TaskGraph {
  std::vector<GraphNode> Nodes{};
  std::vector<GraphEdge> Edges{};  // between nodes of the graph only, each once
};
constexpr auto jsonFields(std::type_identity<TaskGraph>) {
  return std::make_tuple(base::Field("nodes", &TaskGraph::Nodes),
                         base::Field("edges", &TaskGraph::Edges));
}

// The graph of these nodes (a repeated id counts once) with the relations between them:
// relations naming a task that is not a node are dropped, and one seen from both of its tasks
// is kept once, in the order first seen.
TaskGraph ConnectGraph(std::vector<GraphNode> nodes, const std::vector<GraphEdge>& relations);

// Parents with their subtasks below them, one task a line with reference, status and title,
// and each task's blockers after it. A task shown already is named again, not expanded: below
// a second parent "(shown above)", below itself "(cycle)". Deep trees stop indenting after a
// few dozen levels, so that no line grows with the depth. Colour uses ANSI escapes.
std::string RenderTree(const TaskGraph& graph, bool colour);
// A Mermaid flowchart, as GitHub renders in Markdown.
std::string RenderMermaid(const TaskGraph& graph);
// A Graphviz digraph.
std::string RenderDot(const TaskGraph& graph);
// {"nodes":[…],"edges":[…]}, compact, and a newline.
std::string RenderJson(const TaskGraph& graph);

// Text for inside a double-quoted Mermaid label: letters, digits, spaces and a few plain
// punctuation marks as they are, every other ASCII character as Mermaid's entity code
// ("#34;"), control characters and invalid bytes as U+FFFD's code.
std::string MermaidText(std::string_view text);
// Text as a double-quoted DOT string, quotes included: quote and backslash escaped, "&" as
// "&amp;" (Graphviz reads entities in labels), control characters and invalid bytes as U+FFFD.
std::string DotString(std::string_view text);

}  // namespace quarn::commands
