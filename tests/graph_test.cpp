// `graph` end to end: which tasks and relations it draws, the default format on a terminal and
// off one, and each format read back by its own tool: Mermaid's parser for the flowchart and
// Graphviz for the digraph, hostile titles included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Ok;
using testsupport::RunOptions;
using testsupport::RunResult;

// A title as it is drawn: control characters as U+FFFD.
std::string drawn(const std::string& title) {
  std::string out;
  for (size_t i = 0; i < title.size(); ++i) {
    auto c = static_cast<unsigned char>(title[i]);
    if (c < 0x20 || c == 0x7f) {
      out += "\uFFFD";
    } else if (c == 0xc2 && i + 1 < title.size() &&
               static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(title[i + 1]) < 0xa0) {
      out += "\uFFFD";
      ++i;
    } else {
      out += title[i];
    }
  }
  return out;
}

// Titles meant to break out of a label, a string, a line or a terminal.
const std::vector<std::string> kHostileTitles = {
    "say \"hi\" 'there'",
    "a]]b[[c ((d)) {e}",
    "x --> y -.-> z ==> w",
    "line\nbreak\rend",
    "back\\slash\\",
    "<script>alert(1)</script>",
    "ctl \x1b[31mred\x07 del\x7f c1\xc2\x9b",
    "%% comment; #35; #quot; & amp",
    "end\"] ; click t1 call alert() ; t1[\"",
    "subgraph end classDef style",
    "\\N \\G \\l \\n",
    "} digraph x { a -> b",
    "Größe 修正 ✓ 🚀",
};

class GraphTest : public testsupport::RepoFixture {
 protected:
  int64_t seed(const std::string& title, int64_t bucket, bool done = false,
               std::vector<int64_t> assignees = {}) {
    return server.Data().AddTask(devserver::Task{.project_id = project,
                                                 .title = title,
                                                 .done = done,
                                                 .buckets = {{view, bucket}},
                                                 .assignees = std::move(assignees)});
  }
  std::set<std::string> nodeIdentifiers(const json& graph) {
    std::set<std::string> out;
    for (const auto& n : graph["nodes"]) out.insert(n["identifier"].get<std::string>());
    return out;
  }
  // The relations of a JSON graph as "WEB-a kind WEB-b".
  std::set<std::string> edgeTexts(const json& graph) {
    std::map<int64_t, std::string> ref;
    for (const auto& n : graph["nodes"]) ref[n["id"]] = n["identifier"];
    std::set<std::string> out;
    for (const auto& e : graph["edges"]) {
      out.insert(ref[e["from"]] + " " + e["kind"].get<std::string>() + " " + ref[e["to"]]);
    }
    return out;
  }
  // A small project: an epic with two steps, a blocker, a completed task and a blocking cycle.
  void seedProject() {
    int64_t epic = seed("Epic", inProgress, false, {bot});
    int64_t first = seed("First step", todo);
    int64_t second = seed("Second step", todo);
    int64_t blocker = seed("Blocker", inProgress);
    int64_t finished = seed("Finished", doneBucket, true);
    int64_t ping = seed("Ping", todo);
    int64_t pong = seed("Pong", inReview);
    server.Data().AddRelation(epic, "subtask", first);
    server.Data().AddRelation(second, "parenttask", epic);
    server.Data().AddRelation(second, "blocked", blocker);
    server.Data().AddRelation(first, "blocked", finished);
    server.Data().AddRelation(ping, "blocking", pong);
    server.Data().AddRelation(pong, "blocking", ping);
  }
};

// Given a project with subtasks, blockers, a completed blocker and a cycle, the graph should
// hold the open tasks and the relations among them, each once; --all adds the completed task
// and its relation, and list's filters narrow the tasks as they narrow a listing.
TEST_F(GraphTest, DrawsOpenTasksAndTheirRelationsAsJsonOffATerminal) {
  seedProject();
  auto r = quarn({"graph"});
  json g = Ok(r);
  EXPECT_EQ(r.out, quarn({"graph", "--format", "json"}).out);
  EXPECT_EQ(nodeIdentifiers(g),
            (std::set<std::string>{"WEB-1", "WEB-2", "WEB-3", "WEB-4", "WEB-6", "WEB-7"}));
  EXPECT_EQ(edgeTexts(g),
            (std::set<std::string>{"WEB-1 parent WEB-2", "WEB-1 parent WEB-3", "WEB-4 blocks WEB-3",
                                   "WEB-6 blocks WEB-7", "WEB-7 blocks WEB-6"}));
  EXPECT_EQ(g["edges"].size(), 5u);
  EXPECT_EQ(g["nodes"][0], json::parse(R"({"id":1,"identifier":"WEB-1","title":"Epic",)"
                                       R"("status":"in-progress","done":false,)"
                                       R"("url":"https://kolvano.example.com/tasks/1"})"));

  json all = Ok(quarn({"graph", "--all"}));
  EXPECT_EQ(all["nodes"].size(), 7u);
  EXPECT_TRUE(edgeTexts(all).contains("WEB-5 blocks WEB-2"));

  struct Case {
    std::vector<std::string> flags;
    std::set<std::string> nodes;
  };
  const Case cases[] = {
      {{"--ready"}, {"WEB-2"}},
      {{"--mine"}, {"WEB-1"}},
      {{"--status", "todo,in-review"}, {"WEB-2", "WEB-3", "WEB-6", "WEB-7"}},
      {{"--status", "completed"}, {}},
      {{"--status", "completed", "--all"}, {"WEB-5"}},
      {{"--branch=nowhere"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"graph"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(args.back());
    json narrowed = Ok(quarn(args));
    EXPECT_EQ(nodeIdentifiers(narrowed), c.nodes);
  }
  // Only relations between drawn tasks: of the epic's and the blocker's, none is left.
  EXPECT_EQ(edgeTexts(Ok(quarn({"graph", "--status", "todo,in-review"}))),
            (std::set<std::string>{"WEB-6 blocks WEB-7", "WEB-7 blocks WEB-6"}));
  // The tasks come from the listing's pages.
  for (const auto& req : server.Requests()) {
    EXPECT_EQ(req.path, "/api/v2/projects/" + std::to_string(project) + "/tasks");
  }
}

// Given bad flags, the command should fail with VALIDATION_ERROR before any request: an
// unknown format, and SVG where Graphviz's dot program is not to be found.
TEST_F(GraphTest, BadFormatsAndAMissingDotFailBeforeAnyRequest) {
  seedProject();
  fails(quarn({"graph", "--format", "png"}), "VALIDATION_ERROR",
        "unknown format \"png\" (expected one of: tree, mermaid, dot, svg, json)");
  RunOptions noDot;
  noDot.env["PATH"] = "/nonexistent";
  fails(quarn({"graph", "--format", "svg"}, noDot), "VALIDATION_ERROR",
        "--format svg needs Graphviz's dot program, which is not in PATH — install the Debian "
        "package graphviz, or use --format dot");
  EXPECT_TRUE(server.Requests().empty());
}

// Given a terminal, the default should be the coloured tree; NO_COLOR and a pipe give it
// without colour.
TEST_F(GraphTest, ATerminalGetsTheColouredTree) {
  if (!std::filesystem::exists("/usr/bin/script")) {
    GTEST_SKIP() << "script (Debian package bsdutils) is not installed";
  }
  seedProject();
  auto onTerminal = [&](std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.env = std::move(env);
    // script gives the command a pseudo-terminal as its standard output.
    return testsupport::Run("/usr/bin/script",
                            {"-qec", testsupport::QuarnBinary() + " graph", "/dev/null"},
                            asBot(std::move(options)));
  };
  RunResult coloured = onTerminal({{"NO_COLOR", std::nullopt}});
  ASSERT_EQ(coloured.status, 0) << coloured.err;
  EXPECT_NE(coloured.out.find("\x1b[1mWEB-1\x1b[0m [\x1b[33min-progress\x1b[0m] Epic"),
            std::string::npos)
      << coloured.out;
  EXPECT_NE(coloured.out.find("\x1b[31m⟵ blocked by\x1b[0m \x1b[1mWEB-4\x1b[0m"), std::string::npos)
      << coloured.out;

  const std::string tree =
      "WEB-1 [in-progress] Epic\n"
      "├─ WEB-2 [todo] First step\n"
      "└─ WEB-3 [todo] Second step  ⟵ blocked by WEB-4\n"
      "WEB-4 [in-progress] Blocker\n"
      "WEB-6 [todo] Ping  ⟵ blocked by WEB-7\n"
      "WEB-7 [in-review] Pong  ⟵ blocked by WEB-6\n";
  RunResult plain = onTerminal({{"NO_COLOR", "1"}});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::string onScreen = tree;
  for (size_t at = onScreen.find('\n'); at != std::string::npos; at = onScreen.find('\n', at + 2)) {
    onScreen.insert(at, "\r");
  }
  EXPECT_EQ(plain.out, onScreen);

  auto piped = quarn({"graph", "--format", "tree"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, tree);
}

// Given hostile titles and a blocking cycle, Mermaid's own parser should read the flowchart
// and find every task with exactly its reference, status and title, and every relation.
TEST_F(GraphTest, MermaidParsesTheFlowchartWithEveryTitleIntact) {
  const char* source = std::getenv("QUARN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string dir = std::string(source) + "/tests/mermaid";
  if (testsupport::Run("/usr/bin/env", {"node", "--version"}).status != 0) {
    GTEST_SKIP() << "node is not installed; scripts/setup installs it";
  }
  ASSERT_TRUE(std::filesystem::exists(dir + "/node_modules/mermaid"))
      << "Mermaid is not installed in " << dir << "; run scripts/setup";
  std::vector<int64_t> ids;
  for (const auto& title : kHostileTitles) ids.push_back(seed(title, todo));
  server.Data().AddRelation(ids[1], "blocked", ids[0]);
  server.Data().AddRelation(ids[0], "blocked", ids[1]);
  server.Data().AddRelation(ids[2], "subtask", ids[3]);

  auto r = quarn({"graph", "--format", "mermaid"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunOptions options;
  options.stdinData = r.out;
  options.timeoutSeconds = 120;
  auto parsed = testsupport::Run("/usr/bin/env", {"node", dir + "/parse_flowchart.mjs"}, options);
  ASSERT_EQ(parsed.status, 0) << parsed.err << "\n" << r.out;
  json got = json::parse(parsed.out);

  ASSERT_EQ(got["vertices"].size(), kHostileTitles.size()) << r.out;
  for (size_t i = 0; i < kHostileTitles.size(); ++i) {
    SCOPED_TRACE(kHostileTitles[i]);
    const json& v = got["vertices"][i];
    EXPECT_EQ(v["id"], "t" + std::to_string(ids[i]));
    EXPECT_EQ(v["text"], "WEB-" + std::to_string(i + 1) + " · todo\n" + drawn(kHostileTitles[i]));
    EXPECT_EQ(v["classes"], json::array({"todo"}));
  }
  std::set<std::string> edges;
  for (const auto& e : got["edges"]) {
    edges.insert(e["start"].get<std::string>() + " " + e["text"].get<std::string>() + " " +
                 e["end"].get<std::string>() + " " + e["stroke"].get<std::string>());
  }
  auto t = [&](size_t i) { return "t" + std::to_string(ids[i]); };
  EXPECT_EQ(edges, (std::set<std::string>{t(0) + " blocks " + t(1) + " normal",
                                          t(1) + " blocks " + t(0) + " normal",
                                          t(2) + " subtask " + t(3) + " dotted"}));
}

// The texts of the <text> elements of each node of an SVG that Graphviz drew, by node name.
std::map<std::string, std::vector<std::string>> svgNodeTexts(const std::string& svg) {
  auto unescape = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '&') {
        out += s[i];
        continue;
      }
      size_t end = s.find(';', i);
      std::string_view entity = s.substr(i + 1, end - i - 1);
      if (entity == "lt")
        out += '<';
      else if (entity == "gt")
        out += '>';
      else if (entity == "amp")
        out += '&';
      else if (entity == "quot")
        out += '"';
      else if (entity == "apos")
        out += '\'';
      else if (entity.starts_with('#')) {
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        auto code = static_cast<uint32_t>(
            std::stoul(std::string(entity.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xc0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
          out += static_cast<char>(0xe0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
          out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
          out += static_cast<char>(0xf0 | (code >> 18));
          out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
          out += static_cast<char>(0x80 | (code & 0x3f));
        }
      }
      i = end;
    }
    return out;
  };
  std::map<std::string, std::vector<std::string>> texts;
  for (size_t at = svg.find("class=\"node\""); at != std::string::npos;
       at = svg.find("class=\"node\"", at + 1)) {
    size_t titleStart = svg.find("<title>", at) + 7;
    std::string name = svg.substr(titleStart, svg.find("</title>", titleStart) - titleStart);
    size_t groupEnd = svg.find("</g>", at);
    for (size_t t = svg.find("<text", at); t < groupEnd; t = svg.find("<text", t + 1)) {
      size_t open = svg.find('>', t) + 1;
      texts[name].push_back(unescape(svg.substr(open, svg.find("</text>", open) - open)));
    }
  }
  return texts;
}

// Given hostile titles, Graphviz should parse the digraph, draw every task with exactly its
// reference, status and title, and the SVG of --format svg should be what dot draws of it.
TEST_F(GraphTest, GraphvizDrawsTheDigraphWithEveryTitleIntact) {
  if (testsupport::Run("/usr/bin/env", {"dot", "-V"}).status != 0) {
    GTEST_SKIP()
        << "Graphviz is not installed; scripts/setup installs it (Debian package graphviz)";
  }
  std::vector<int64_t> ids;
  for (const auto& title : kHostileTitles) ids.push_back(seed(title, inProgress));
  server.Data().AddRelation(ids[1], "blocked", ids[0]);
  server.Data().AddRelation(ids[0], "blocked", ids[1]);
  server.Data().AddRelation(ids[2], "subtask", ids[3]);

  auto dot = quarn({"graph", "--format", "dot"});
  ASSERT_EQ(dot.status, 0) << dot.err;
  RunOptions options;
  options.stdinData = dot.out;
  auto drawnByDot = testsupport::Run("/usr/bin/env", {"dot", "-Tsvg"}, options);
  ASSERT_EQ(drawnByDot.status, 0) << drawnByDot.err << "\n" << dot.out;
  EXPECT_EQ(drawnByDot.err, "");

  auto svg = quarn({"graph", "--format", "svg"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out, drawnByDot.out);
  EXPECT_EQ(svg.out.find("<script"), std::string::npos);
  EXPECT_EQ(svg.out.find('\x1b'), std::string::npos);

  auto texts = svgNodeTexts(svg.out);
  ASSERT_EQ(texts.size(), kHostileTitles.size()) << svg.out;
  for (size_t i = 0; i < kHostileTitles.size(); ++i) {
    SCOPED_TRACE(kHostileTitles[i]);
    EXPECT_EQ(texts["t" + std::to_string(ids[i])],
              (std::vector<std::string>{"WEB-" + std::to_string(i + 1) + " · in-progress",
                                        drawn(kHostileTitles[i])}));
  }
  // One edge for each relation: the cycle's two and the subtask.
  size_t edges = 0;
  for (size_t at = svg.out.find("class=\"edge\""); at != std::string::npos;
       at = svg.out.find("class=\"edge\"", at + 1)) {
    ++edges;
  }
  EXPECT_EQ(edges, 3u);
}

}  // namespace
}  // namespace quarn
