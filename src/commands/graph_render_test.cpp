#include "commands/graph_render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::commands {
namespace {

GraphNode node(int64_t id, std::string title, std::string status = "todo", bool done = false) {
  return GraphNode{.ID = id,
                   .Identifier = "WEB-" + std::to_string(id),
                   .Title = std::move(title),
                   .Status = std::move(status),
                   .Done = done};
}

GraphEdge blocks(int64_t from, int64_t to) { return {from, to, std::string(kEdgeBlocks)}; }
GraphEdge parent(int64_t from, int64_t to) { return {from, to, std::string(kEdgeParent)}; }

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Given relations seen from both of their tasks, relations to tasks outside the graph and a
// task listed twice, the graph should hold each node and each relation once, in the order
// first seen.
TEST(GraphTest, ConnectKeepsEachNodeAndRelationOnceBetweenNodesOnly) {
  TaskGraph g = ConnectGraph({node(1, "a"), node(2, "b"), node(1, "a again"), node(3, "c")},
                             {blocks(1, 2), parent(3, 2), blocks(1, 2), blocks(9, 1), parent(3, 2),
                              parent(2, 9), blocks(2, 3)});
  ASSERT_EQ(g.Nodes.size(), 3u);
  EXPECT_EQ(g.Nodes[0].Title, "a");
  EXPECT_EQ(g.Edges, (std::vector<GraphEdge>{blocks(1, 2), parent(3, 2), blocks(2, 3)}));
}

// Given parents, subtasks and blockers, the tree should put each subtask under its parent with
// the drawing characters, name the blockers after the blocked task, and say "(done)" of a
// finished one.
TEST(GraphTest, TreeDrawsSubtasksUnderParentsAndNamesBlockers) {
  TaskGraph g = ConnectGraph(
      {node(1, "Epic", "in-progress"), node(2, "First step"), node(3, "Second step"),
       node(4, "Detail", "in-review"), node(5, "Blocker", "completed", true), node(6, "Loose", "")},
      {parent(1, 2), parent(1, 3), parent(2, 4), blocks(5, 3), blocks(6, 3)});
  EXPECT_EQ(RenderTree(g, false),
            "WEB-1 [in-progress] Epic\n"
            "├─ WEB-2 [todo] First step\n"
            "│  └─ WEB-4 [in-review] Detail\n"
            "└─ WEB-3 [todo] Second step  ⟵ blocked by WEB-5 (done), WEB-6\n"
            "WEB-5 [completed] Blocker\n"
            "WEB-6 [open] Loose\n");
}

// Given a cycle of parents, a task that is its own parent and a task with two parents, the
// tree should end, draw every task once, and name the repeated ones instead of expanding them.
TEST(GraphTest, TreeNamesRepeatedTasksInsteadOfFollowingCycles) {
  TaskGraph g = ConnectGraph(
      {node(1, "a"), node(2, "b"), node(3, "c"), node(4, "own parent"), node(5, "root"),
       node(6, "shared")},
      {parent(1, 2), parent(2, 3), parent(3, 1), parent(4, 4), parent(5, 6), parent(3, 6)});
  EXPECT_EQ(RenderTree(g, false),
            "WEB-5 [todo] root\n"
            "└─ WEB-6 [todo] shared\n"
            "WEB-1 [todo] a\n"
            "└─ WEB-2 [todo] b\n"
            "   └─ WEB-3 [todo] c\n"
            "      ├─ ↻ WEB-1 (cycle)\n"
            "      └─ ↪ WEB-6 (shown above)\n"
            "WEB-4 [todo] own parent\n"
            "└─ ↻ WEB-4 (cycle)\n");
}

// Given colour, references are bold and statuses coloured; without it there is no escape at
// all, and a title's own control characters never reach the terminal either way.
TEST(GraphTest, TreeColoursOnlyWhenAskedAndNeverPassesControlCharacters) {
  TaskGraph g = ConnectGraph(
      {node(1, "evil \x1b]0;title\x07 \x1b[2J\r\nnext\x9b"), node(2, "blocked")}, {blocks(1, 2)});
  const std::string plain = RenderTree(g, false);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  EXPECT_EQ(count(plain, "\n"), 2u);
  EXPECT_NE(plain.find("evil \uFFFD]0;title\uFFFD \uFFFD[2J\uFFFD\uFFFDnext\uFFFD"),
            std::string::npos)
      << plain;
  const std::string coloured = RenderTree(g, true);
  EXPECT_NE(coloured.find("\x1b[1mWEB-1\x1b[0m [\x1b[36mtodo\x1b[0m]"), std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\x1b[31m⟵ blocked by\x1b[0m"), std::string::npos);
  EXPECT_EQ(count(coloured, "\x1b"), count(coloured, "\x1b[")) << "only colour sequences";
}

// Given 10,000 tasks in one chain of subtasks and one task blocked by all of them, every form
// should draw each task once, and the tree's lines should stop growing with the depth, so the
// drawing stays proportional to the graph.
TEST(GraphTest, ALargeDeepGraphIsDrawnInSizeProportionalToIt) {
  constexpr int64_t kTasks = 10'000;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> relations;
  for (int64_t i = 1; i <= kTasks; ++i) {
    nodes.push_back(node(i, "task " + std::to_string(i)));
    if (i > 1) relations.push_back(parent(i - 1, i));
    relations.push_back(blocks(i, kTasks + 1));
  }
  nodes.push_back(node(kTasks + 1, "waits for all"));
  TaskGraph g = ConnectGraph(std::move(nodes), relations);

  const std::string tree = RenderTree(g, false);
  EXPECT_EQ(count(tree, "\n"), static_cast<size_t>(kTasks + 1));
  EXPECT_EQ(count(tree, "] task "), static_cast<size_t>(kTasks));
  EXPECT_NE(tree.find("└─ ⋯9999 WEB-10000 [todo] task 10000\n"), std::string::npos);
  // The longest line is the one naming every blocker; no other grows with the graph.
  size_t longestChainLine = 0;
  for (size_t start = 0; start < tree.size();) {
    size_t end = tree.find('\n', start);
    const std::string_view line(tree.data() + start, end - start);
    if (line.find("waits for all") == std::string_view::npos) {
      longestChainLine = std::max(longestChainLine, line.size());
    }
    start = end + 1;
  }
  EXPECT_LT(longestChainLine, 200u);

  const std::string mermaid = RenderMermaid(g);
  EXPECT_EQ(count(mermaid, "\"]:::"), static_cast<size_t>(kTasks + 1));
  EXPECT_EQ(count(mermaid, " -->|blocks| "), static_cast<size_t>(kTasks));
  const std::string dot = RenderDot(g);
  EXPECT_EQ(count(dot, " -> "), static_cast<size_t>(2 * kTasks - 1));
}

// Given hostile titles, the Mermaid text should hold nothing that ends a quoted label, starts
// a line, a comment or a link, and the DOT string nothing that ends the string or escapes
// into Graphviz's own sequences; both keep the letters of other scripts as they are.
TEST(GraphTest, TitlesAreEscapedForMermaidAndDot) {
  struct Case {
    std::string title;
    std::string mermaid;
    std::string dot;
  };
  const Case cases[] = {
      {"plain words, v1.2 - ok?", "plain words, v1.2 - ok?", "\"plain words, v1.2 - ok?\""},
      {"say \"hi\"", "say #34;hi#34;", "\"say \\\"hi\\\"\""},
      {"a]]b[[c", "a#93;#93;b#91;#91;c", "\"a]]b[[c\""},
      {"x --> y", "x --#62; y", "\"x --> y\""},
      {"line\nbreak\r", "line#65533;break#65533;", "\"line\uFFFDbreak\uFFFD\""},
      {"back\\slash\\", "back#92;slash#92;", "\"back\\\\slash\\\\\""},
      {"<script>alert(1)</script>", "#60;script#62;alert#40;1#41;#60;/script#62;",
       "\"<script>alert(1)</script>\""},
      {"tab\tbell\x07 del\x7f c1\xc2\x9b", "tab#65533;bell#65533; del#65533; c1#65533;",
       "\"tab\uFFFDbell\uFFFD del\uFFFD c1\uFFFD\""},
      {"bad \xff utf8", "bad #65533; utf8", "\"bad \uFFFD utf8\""},
      {"%% comment; #35; & amp", "#37;#37; comment#59; #35;35#59; #38; amp",
       "\"%% comment; #35; &amp; amp\""},
      {"Größe 修正 ✓", "Größe 修正 ✓", "\"Größe 修正 ✓\""},
      {"zero\u200bwidth\u202e", "zero#8203;width#8238;", "\"zero\u200bwidth\u202e\""},
      {"`md` {x}|y|:::c", "#96;md#96; #123;x#125;#124;y#124;#58;#58;#58;c", "\"`md` {x}|y|:::c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(MermaidText(c.title), c.mermaid);
    EXPECT_EQ(DotString(c.title), c.dot);
  }
}

// Given a small graph, the JSON should list every node with its members and every edge with its
// ends and kind, compact.
TEST(GraphTest, JsonListsNodesAndEdges) {
  GraphNode a = node(1, "a <b>", "in-progress");
  a.Priority = 3;
  a.URL = "https://k.example/tasks/1";
  TaskGraph g = ConnectGraph({a, node(2, "b", "", true)}, {blocks(1, 2), parent(2, 1)});
  EXPECT_EQ(
      RenderJson(g),
      R"({"nodes":[{"id":1,"identifier":"WEB-1","title":"a \u003cb\u003e",)"
      R"("status":"in-progress","done":false,"priority":3,"url":"https://k.example/tasks/1"},)"
      R"({"id":2,"identifier":"WEB-2","title":"b","done":true}],)"
      R"("edges":[{"from":1,"to":2,"kind":"blocks"},{"from":2,"to":1,"kind":"parent"}]})"
      "\n");
  EXPECT_EQ(RenderJson(TaskGraph{}), "{\"nodes\":[],\"edges\":[]}\n");
}

}  // namespace
}  // namespace quarn::commands
