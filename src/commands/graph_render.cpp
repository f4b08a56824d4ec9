/*
 * Builds a task graph from raw nodes and relations and writes it as an indented tree, Mermaid, DOT
 * or JSON. ConnectGraph comes first: it drops repeats and dangling edges, and the renderers read
 * its result without changing it. The three text forms share shownStatus and test edges against
 * kEdgeParent alone, so an edge of another kind is drawn as a blocker. Each of them puts titles
 * through the escaper for its own syntax, while JSON is left to the encoder and the field tables.
 */
#include "commands/graph_render.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.hpp"

namespace quarn::commands {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Positions of the nodes by task id, made once per drawing.
std::unordered_map<int64_t, size_t> nodeIndex(const std::vector<GraphNode>& nodes) {
  std::unordered_map<int64_t, size_t> at;
  at.reserve(nodes.size());
  // emplace leaves an existing entry alone, so an id that occurs twice keeps its first position.
  for (size_t i = 0; i < nodes.size(); ++i) at.emplace(nodes[i].ID, i);
  return at;
}

// The status shown for a node: its status, or for a bucket outside the five whether it is done.
std::string_view shownStatus(const GraphNode& n) {
  // The view may point into the node's own Status, so it must not outlive the node.
  if (!n.Status.empty()) return n.Status;
  return n.Done ? "done" : "open";
}

// The ASCII controls, DEL (0x7f) and the C1 range 0x80 to 0x9f; 0xa0, the no-break space, is the
// first code point past them.
bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r < 0xa0); }

// Whether the code point at s[start..end) is a printable character (a letter, mark, number,
// punctuation mark or symbol), so that it can stand in a label as it is.
bool printableRune(std::string_view s, size_t start, size_t end) {
  return base::IsPrintable(s.substr(start, end - start));
}

// ---- tree

// How deep the tree indents; deeper subtasks are drawn at this depth, marked as deeper.
constexpr size_t kMaxIndent = 32;

// The escape sequences of one drawing. Without colour all four are empty, so the drawing code can
// append them without asking whether colour is on.
struct TreeColours {
  std::string_view bold, dim, red, reset;
  std::string_view status(std::string_view s) const {
    // An empty reset means colour is off; a sequence returned here would then never be closed.
    if (reset.empty()) return "";
    if (s == "todo") return "\x1b[36m";
    if (s == "in-progress") return "\x1b[33m";
    if (s == "in-review") return "\x1b[35m";
    if (s == "completed") return "\x1b[32m";
    if (s == "scrapped") return dim;
    // "open" and "done" end here and stay uncoloured.
    return "";
  }
};

// Draws one graph once. The constructor turns the edge list into child and blocker lists indexed
// by node position, then Draw walks them and moves the finished text out, so a drawer is not for a
// second use. It keeps a reference to the graph, which must outlive it.
class TreeDrawer {
 public:
  TreeDrawer(const TaskGraph& g, bool colour)
      : g_(g), children_(g.Nodes.size()), blockers_(g.Nodes.size()) {
    if (colour) colours_ = {"\x1b[1m", "\x1b[2m", "\x1b[31m", "\x1b[0m"};
    const auto at = nodeIndex(g.Nodes);
    hasParent_.assign(g.Nodes.size(), false);
    for (const auto& e : g.Edges) {
      auto from = at.find(e.From), to = at.find(e.To);
      if (from == at.end() || to == at.end()) continue;
      if (e.Kind == kEdgeParent) {
        children_[from->second].push_back(to->second);
        hasParent_[to->second] = true;
      } else {
        // Stored under the blocked task, because its line names the blockers: for "5 blocks 3" the
        // entry of task 3 receives the position of task 5.
        blockers_[to->second].push_back(from->second);
      }
    }
  }

  std::string Draw() {
    mark_.assign(g_.Nodes.size(), Mark::Unseen);
    // Tasks without a parent first, in listing order; then whatever only a cycle of parents
    // reaches, each cycle from its first task.
    for (size_t i = 0; i < g_.Nodes.size(); ++i) {
      if (!hasParent_[i]) drawFrom(i);
    }
    // With parents 1 to 2, 2 to 3 and 3 to 1, each task has a parent and the first pass draws none
    // of them. This pass starts at 1, which also marks 2 and 3, so they do not start trees of
    // their own.
    for (size_t i = 0; i < g_.Nodes.size(); ++i) {
      if (mark_[i] == Mark::Unseen) drawFrom(i);
    }
    return std::move(out_);
  }

 private:
  // OnPath means the task still has a frame on the stack, so meeting it again is a cycle; Shown
  // means its subtasks are finished.
  enum class Mark : uint8_t { Unseen, OnPath, Shown };
  struct Frame {
    size_t node;
    size_t next;       // the next child to draw
    size_t prefixLen;  // the prefix of this node's children's lines
    size_t depth;      // of this node's children
  };

  void reference(size_t n) {
    out_ += colours_.bold;
    out_ += g_.Nodes[n].Identifier;
    out_ += colours_.reset;
  }

  void label(size_t n) {
    const GraphNode& node = g_.Nodes[n];
    reference(n);
    const std::string_view st = shownStatus(node);
    out_ += " [";
    out_ += colours_.status(st);
    out_ += st;
    // Reset only where a colour was opened, so an uncoloured status gets no stray sequence.
    if (!colours_.status(st).empty()) out_ += colours_.reset;
    out_ += "] ";
    out_ += base::TerminalSafe(node.Title);
    if (blockers_[n].empty()) return;
    out_ += "  ";
    out_ += colours_.red;
    out_ += "\u27f5 blocked by";
    out_ += colours_.reset;
    bool first = true;
    for (size_t b : blockers_[n]) {
      out_ += first ? " " : ", ";
      first = false;
      reference(b);
      if (g_.Nodes[b].Done) out_ += " (done)";
    }
  }

  // Walks the subtasks depth first with its own stack instead of recursion, so a chain of
  // thousands of subtasks cannot exhaust the call stack. A task is marked before its children are
  // looked at, which is what stops cycles.
  void drawFrom(size_t root) {
    label(root);
    out_ += '\n';
    mark_[root] = Mark::OnPath;
    prefix_.clear();
    std::vector<Frame> stack{{root, 0, 0, 1}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& kids = children_[top.node];
      if (top.next == kids.size()) {
        mark_[top.node] = Mark::Shown;
        stack.pop_back();
        continue;
      }
      // Moved on before the child is drawn, so that coming back to this frame continues with the
      // next sibling, and so that the test for the last child below holds.
      const size_t child = kids[top.next++];
      const bool last = top.next == kids.size();
      const Frame parent = top;  // stack may grow below
      // All levels share one prefix string. Cutting it to the parent's length removes what deeper
      // levels added: a first child appends "│  " (5 bytes) for its own subtasks, and back at the
      // root the length returns to 0.
      prefix_.resize(parent.prefixLen);
      out_ += prefix_;
      out_ += last ? "\u2514\u2500 " : "\u251c\u2500 ";
      // Depth 32 is the last without a mark; a line at depth 33 has the same indent and starts
      // with "⋯33" to tell them apart.
      if (parent.depth > kMaxIndent) out_ += fmt::format("\u22ef{} ", parent.depth);
      if (mark_[child] != Mark::Unseen) {
        out_ += colours_.dim;
        out_ += mark_[child] == Mark::OnPath ? "\u21bb " : "\u21aa ";
        out_ += colours_.reset;
        reference(child);
        out_ += mark_[child] == Mark::OnPath ? " (cycle)\n" : " (shown above)\n";
        continue;
      }
      label(child);
      out_ += '\n';
      mark_[child] = Mark::OnPath;
      // A last child leaves blanks below it, the others a bar that leads to the next sibling. From
      // depth 32 on nothing is added, which bounds the prefix at 31 steps.
      if (parent.depth < kMaxIndent) prefix_ += last ? "   " : "\u2502  ";
      // This may reallocate the stack, after which the reference top is no longer valid.
      stack.push_back({child, 0, prefix_.size(), parent.depth + 1});
    }
  }

  const TaskGraph& g_;
  TreeColours colours_{};
  std::vector<std::vector<size_t>> children_;
  std::vector<std::vector<size_t>> blockers_;
  std::vector<bool> hasParent_;
  std::vector<Mark> mark_;
  std::string prefix_;
  std::string out_;
};

// ---- Mermaid

// Mermaid class names of the statuses (no dashes), with the colours GitHub's light and dark
// themes both read well.
std::string_view mermaidClass(std::string_view status) {
  if (status == "in-progress") return "inprogress";
  if (status == "in-review") return "inreview";
  return status;
}

// The names must match what mermaidClass returns, with "open" and "done" for nodes without a
// status.
constexpr std::string_view kMermaidClasses =
    "  classDef todo fill:#e0f2fe,stroke:#0369a1,color:#0c4a6e\n"
    "  classDef inprogress fill:#fef3c7,stroke:#b45309,color:#78350f\n"
    "  classDef inreview fill:#f3e8ff,stroke:#7e22ce,color:#581c87\n"
    "  classDef completed fill:#dcfce7,stroke:#15803d,color:#14532d\n"
    "  classDef scrapped fill:#f3f4f6,stroke:#6b7280,color:#6b7280\n"
    "  classDef open fill:#ffffff,stroke:#374151,color:#111827\n"
    "  classDef done fill:#f3f4f6,stroke:#6b7280,color:#374151\n";

// '#' and ';' are left out because they spell entity codes: a title holding "#35;" has to show
// those characters, not the one they stand for.
bool mermaidPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '.' || c == ',' || c == '-' || c == '_' || c == '/' || c == '!' || c == '?' ||
         c == '\'';
}

}  // namespace

TaskGraph ConnectGraph(std::vector<GraphNode> nodes, const std::vector<GraphEdge>& relations) {
  TaskGraph g;
  // A task that moved while the pages were fetched can be listed twice; it is one node.
  std::unordered_set<int64_t> ids;
  ids.reserve(nodes.size());
  g.Nodes.reserve(nodes.size());
  for (auto& n : nodes) {
    // insert reports true only for a new id, so the first copy of a task wins and the listing
    // order is kept.
    if (ids.insert(n.ID).second) g.Nodes.push_back(std::move(n));
  }
  const auto at = nodeIndex(g.Nodes);
  // Hashes the same three fields that the edge's == compares. The multiplications make the order
  // of the ends count, so 1 to 2 and 2 to 1 do not collide by design.
  struct KeyHash {
    size_t operator()(const GraphEdge& e) const {
      size_t h = std::hash<int64_t>()(e.From);
      h = h * 1000003u ^ std::hash<int64_t>()(e.To);
      return h * 31u ^ std::hash<std::string>()(e.Kind);
    }
  };
  std::unordered_set<GraphEdge, KeyHash> seen;
  seen.reserve(relations.size());
  for (const auto& e : relations) {
    if (!at.contains(e.From) || !at.contains(e.To)) continue;
    if (seen.insert(e).second) g.Edges.push_back(e);
  }
  return g;
}

std::string RenderTree(const TaskGraph& graph, bool colour) {
  return TreeDrawer(graph, colour).Draw();
}

std::string MermaidText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    // Decoding moves i past the character, so start to i is its original bytes.
    const char32_t r = base::DecodeRune(text, i);
    if (r < 0x80 && mermaidPlain(static_cast<char>(r))) {
      out += static_cast<char>(r);
    } else if (isControl(r) || r == 0xFFFD) {
      out += "#65533;";
    } else if (r >= 0x80 && printableRune(text, start, i)) {
      out.append(text.substr(start, i - start));
    } else {
      // The code is decimal: a double quote becomes "#34;", and an invisible character such as
      // U+200B becomes "#8203;", which makes it harmless to the label.
      out += fmt::format("#{};", static_cast<uint32_t>(r));
    }
  }
  return out;
}

std::string RenderMermaid(const TaskGraph& graph) {
  std::string out = "flowchart TD\n";
  for (const auto& n : graph.Nodes) {
    const std::string_view st = shownStatus(n);
    // The node name is "t" and the task id, which the edges below repeat. The <br> is the
    // renderer's own; a '<' in a title has already become "#60;".
    out += fmt::format("  t{}[\"{} \u00b7 {}<br>{}\"]:::{}\n", n.ID, MermaidText(n.Identifier), st,
                       MermaidText(n.Title), mermaidClass(st));
  }
  for (const auto& e : graph.Edges) {
    if (e.Kind == kEdgeParent) {
      out += fmt::format("  t{} -.->|subtask| t{}\n", e.From, e.To);
    } else {
      out += fmt::format("  t{} -->|blocks| t{}\n", e.From, e.To);
    }
  }
  out += kMermaidClasses;
  return out;
}

std::string DotString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t r = base::DecodeRune(text, i);
    if (r == '"') {
      out += "\\\"";
    } else if (r == '\\') {
      // Left single, a backslash at the end of a title would escape the closing quote.
      out += "\\\\";
    } else if (r == '&') {
      out += "&amp;";
    } else if (isControl(r) || r == 0xFFFD) {
      out += kReplacement;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string RenderDot(const TaskGraph& graph) {
  std::string out =
      "digraph tasks {\n"
      "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", "
      "fontname=\"sans-serif\"];\n"
      "  edge [fontname=\"sans-serif\", fontsize=10];\n";
  // The same fills as in kMermaidClasses; change both together to keep the two forms alike.
  auto fill = [](std::string_view st) -> std::string_view {
    if (st == "todo") return "#e0f2fe";
    if (st == "in-progress") return "#fef3c7";
    if (st == "in-review") return "#f3e8ff";
    if (st == "completed") return "#dcfce7";
    if (st == "scrapped" || st == "done") return "#f3f4f6";
    return "#ffffff";
  };
  for (const auto& n : graph.Nodes) {
    const std::string_view st = shownStatus(n);
    // The two lines are joined in the DOT string by its own "\n" escape.
    std::string label = DotString(fmt::format("{} \u00b7 {}", n.Identifier, st));
    // Each half is escaped on its own, since DotString would double the backslash of the joining
    // "\n". Dropping this closing quote and the title's opening one leaves a single string.
    label.pop_back();
    label += "\\n";
    label += DotString(n.Title).substr(1);
    out += fmt::format("  t{} [label={}, fillcolor=\"{}\"];\n", n.ID, label, fill(st));
  }
  for (const auto& e : graph.Edges) {
    if (e.Kind == kEdgeParent) {
      out += fmt::format("  t{} -> t{} [label=\"subtask\", style=dashed];\n", e.From, e.To);
    } else {
      out += fmt::format("  t{} -> t{} [label=\"blocks\", color=\"#b91c1c\"];\n", e.From, e.To);
    }
  }
  out += "}\n";
  return out;
}

std::string RenderJson(const TaskGraph& graph) { return base::EncodeJson(graph) + "\n"; }

}  // namespace quarn::commands
