/*
 * Adds the graph command to the tree and carries it out. Its run handler settles the format, loads
 * the runtime and calls runGraph, which gathers nodes and relations through buildGraph and turns
 * the connected graph into text. The handler writes that text only once it is complete, so a
 * failed fetch or drawing prints no partial graph. The format has to be checked before runGraph,
 * which treats a name it does not know as JSON.
 */
#include "commands/graph.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>

#include "base/process.hpp"
#include "base/strings.hpp"
#include "commands/graph_render.hpp"
#include "commands/list.hpp"
#include "commands/task_members.hpp"

namespace quarn::commands {

namespace {

// The names are repeated in the help, in checkFormat's message and in runGraph's choice of
// renderer, so a new format must be added there too.
constexpr std::array<std::string_view, 5> kFormats = {"tree", "mermaid", "dot", "svg", "json"};

constexpr const char* kGraphLong =
    "Draw the project's open tasks with the tasks that block them and their subtasks.\n\n"
    "Formats (--format):\n"
    "  tree     parents with their subtasks, blockers after each task, status and\n"
    "           reference on every line; coloured on a terminal\n"
    "  mermaid  a Mermaid flowchart, as GitHub renders it in Markdown\n"
    "  dot      a Graphviz digraph\n"
    "  svg      the digraph drawn by Graphviz's dot program (Debian package graphviz)\n"
    "  json     {\"nodes\":[...],\"edges\":[...]}; an edge's kind is \"blocks\" (from blocks\n"
    "           to) or \"parent\" (from is the parent of to)\n"
    "Without --format the graph is a tree when standard output is a terminal and JSON\n"
    "otherwise, so agents and scripts get JSON.\n\n"
    "--all adds completed and scrapped tasks (without it they are left out, whatever\n"
    "--status says); --ready, --mine, --branch and --status narrow the tasks as for list.\n"
    "Only relations between drawn tasks are drawn.";

// isatty speaks for the process's own standard output, so a stream other than std::cout counts as
// no terminal even when the process has one.
bool writesToTerminal(const std::ostream& out) {
  return &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
}

// Colour only for a person at a terminal who has not asked for none (https://no-color.org).
bool wantsColour() {
  // An empty NO_COLOR counts as unset; another value, even 0, turns colour off.
  const char* none = std::getenv("NO_COLOR");
  return none == nullptr || *none == '\0';
}

// Gives back the trimmed, lower-case name, so " SVG " becomes "svg"; runGraph compares exactly and
// needs this form. The message quotes the text as typed.
output::Result<std::string> checkFormat(const std::string& raw) {
  std::string format = base::AsciiLower(base::TrimSpace(raw));
  for (std::string_view known : kFormats) {
    if (format == known) return format;
  }
  return Fail(output::New(Code::ValidationError,
                          "unknown format {} (expected one of: tree, mermaid, dot, svg, json)",
                          base::Quote(raw)));
}

// The relations of a listed task, each as an edge of the graph; the other task may be one
// the graph leaves out.
void addRelations(const client::TaskPage& page, const client::TaskRow& row,
                  std::vector<GraphEdge>& relations) {
  // Three steps of indexes: the row marks a range in page.Relations, each relation a range in
  // page.Related, and each value there is a position in page.Tasks. The row must therefore come
  // from this same page.
  for (uint32_t r = 0; r < row.Related.count; ++r) {
    const client::RelationRow& relation = page.Relations[row.Related.first + r];
    // Edges run from blocker to blocked and from parent to subtask. If task 7 has "blocked" with
    // 5, the edge is 5 to 7; task 5's "blocking" with 7 gives the same edge, so relations can hold
    // it twice.
    const bool towardThis = relation.Kind == "blocked" || relation.Kind == "parenttask";
    const bool fromThis = relation.Kind == "blocking" || relation.Kind == "subtask";
    if (!towardThis && !fromThis) continue;
    const std::string_view kind =
        relation.Kind == "blocked" || relation.Kind == "blocking" ? kEdgeBlocks : kEdgeParent;
    for (uint32_t i = 0; i < relation.Tasks.count; ++i) {
      const uint32_t other = page.Related[relation.Tasks.first + i];
      // Must come before the lookup below: kNullRow is no position in page.Tasks.
      if (other == client::kNullRow) continue;
      const int64_t otherID = page.Tasks[other].ID;
      relations.push_back(towardThis ? GraphEdge{otherID, row.ID, std::string(kind)}
                                     : GraphEdge{row.ID, otherID, std::string(kind)});
    }
  }
}

output::Result<TaskGraph> buildGraph(const base::Context& ctx, Runtime& rt,
                                     const GraphFlags& flags) {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> relations;
  auto keep = [&](const client::TaskPage& page, const client::TaskRow& row) {
    // Leaves out the task's own relations as well; an edge to it can still come from an open
    // task's row.
    if (!flags.all && row.Done) return;
    nodes.push_back(GraphNode{
        .ID = row.ID,
        .Identifier = rt.cfg.FormatTaskID(row.Index),
        .Title = std::string(row.Title),
        .Status = statusOfBucket(page.CurrentBucketID(row, rt.cfg.ViewID), rt.cfg),
        .Done = row.Done,
        .Priority = row.Priority,
        .URL = rt.cfg.TaskURL(row.ID),
    });
    addRelations(page, row, relations);
  };
  QUARN_TRY_STATUS(eachListed(ctx, rt, flags.filters, keep));
  return ConnectGraph(std::move(nodes), relations);
}

// The SVG that Graphviz's dot draws of the DOT text.
output::Result<std::string> drawSVG(const base::Context& ctx, std::string dot) {
  base::ProcessOptions options;
  options.argv = {"dot", "-Tsvg"};
  options.input = std::move(dot);
  auto drawn = base::RunProcess(ctx, options);
  if (!drawn) return Fail(output::Wrapf(std::move(drawn.error()), "draw the graph with dot"));
  return std::move(drawn->out);
}

}  // namespace

output::Result<std::string> runGraph(const base::Context& ctx, Runtime& rt, const GraphFlags& flags,
                                     const std::string& format, bool colour) {
  QUARN_TRY(auto graph, buildGraph(ctx, rt, flags));
  if (format == "tree") return RenderTree(graph, colour);
  if (format == "mermaid") return RenderMermaid(graph);
  if (format == "dot") return RenderDot(graph);
  if (format == "svg") return drawSVG(ctx, RenderDot(graph));
  return RenderJson(graph);
}

void addGraphCmd(Tree& tree) {
  // Shared pointers, because the options write to these and the handler reads them after this
  // function has returned.
  auto flags = std::make_shared<GraphFlags>();
  auto format = std::make_shared<std::string>();
  Command& cmd = tree.Add({.use = "graph",
                           .shortHelp = "Draw the tasks with their blockers and subtasks",
                           .longHelp = kGraphLong});
  cmd.app->add_option("--format", *format,
                      "tree, mermaid, dot, svg or json (default: tree on a terminal, else json)");
  cmd.app->add_flag("--all", flags->all, "include completed and scrapped tasks");
  addListFilterFlags(cmd, flags->filters,
                     kFilterReady | kFilterMine | kFilterBranch | kFilterStatus);
  cmd.run = [flags, format](Invocation& inv) -> Status {
    const bool terminal = writesToTerminal(inv.out);
    std::string chosen = terminal ? "tree" : "json";
    // A format that is given wins over the terminal default: --format tree into a pipe gives a
    // tree, without colour.
    if (inv.FlagGiven("format")) {
      QUARN_TRY(chosen, checkFormat(*format));
    }
    // Without Graphviz there is nothing to draw with: said before anything is fetched.
    if (chosen == "svg" && !base::LookPath("dot")) {
      return Fail(output::New(Code::ValidationError,
                              "--format svg needs Graphviz's dot program, which is not in PATH — "
                              "install the Debian package graphviz, or use --format dot"));
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    QUARN_TRY(auto text, runGraph(inv.ctx, *rt, *flags, chosen,
                                  terminal && chosen == "tree" && wantsColour()));
    inv.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing first brings out a write error that buffering would hide until later, so the check
    // below sees it.
    inv.out.flush();
    if (!inv.out) return Fail(output::Error("write standard output: write failed"));
    return {};
  };
}

}  // namespace quarn::commands
