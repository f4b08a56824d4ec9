#include "commands/mcp_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/prime_template.hpp"
#include "commands/root.hpp"

namespace quarn::commands {
namespace {

using nlohmann::json;

const CommandTool& toolNamed(const std::vector<CommandTool>& tools, const std::string& name) {
  for (const auto& t : tools) {
    if (t.tool.name == name) return t;
  }
  ADD_FAILURE() << "no tool " << name;
  static const CommandTool none{};
  return none;
}

json schemaOf(const CommandTool& t) {
  base::JsonWriter w;
  mcp::WriteTool(w, t.tool);
  return json::parse(w.Take());
}

// Given the program's tree, each tool should offer its command's flags with their help, kinds
// and the statuses to choose from, and require what the command requires.
TEST(McpToolsTest, SchemasFollowTheCommandsFlags) {
  auto tools = commandTools(*Root("v0"));
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t.tool.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"list_tasks", "show_task", "create_task", "create_tasks",
                                      "update_task", "claim_task", "release_task"}));

  json list = schemaOf(toolNamed(tools, "list_tasks"));
  const json ready = {{"type", "boolean"},
                      {"description", "only ready-to-start tasks (Todo bucket, not done)"}};
  EXPECT_EQ(list["inputSchema"]["properties"]["ready"], ready);
  EXPECT_EQ(list["inputSchema"]["properties"]["status"]["items"]["enum"],
            json::parse(R"(["todo","in-progress","in-review","completed","scrapped"])"));
  EXPECT_FALSE(list["inputSchema"].contains("required"));
  EXPECT_EQ(list["annotations"]["readOnlyHint"], true);

  json create = schemaOf(toolNamed(tools, "create_task"));
  EXPECT_EQ(create["inputSchema"]["required"], json::parse(R"(["title"])"));
  EXPECT_EQ(create["inputSchema"]["properties"]["priority"]["type"], "integer");
  EXPECT_EQ(create["inputSchema"]["properties"]["blocked_by"]["type"], "array");
  EXPECT_EQ(create["inputSchema"]["properties"]["status"]["enum"].size(), 5u);
  EXPECT_EQ(create["annotations"]["readOnlyHint"], false);
  EXPECT_FALSE(create["inputSchema"]["properties"].contains("from_file"));

  // A plan is one argument, an array of entries with the members of a plan file.
  json plan = schemaOf(toolNamed(tools, "create_tasks"));
  EXPECT_EQ(plan["inputSchema"]["required"], json::parse(R"(["tasks"])"));
  EXPECT_EQ(plan["inputSchema"]["properties"].size(), 1u);
  const json& entry = plan["inputSchema"]["properties"]["tasks"]["items"];
  EXPECT_EQ(entry["required"], json::parse(R"(["title"])"));
  EXPECT_EQ(entry["additionalProperties"], false);
  std::vector<std::string> members;
  for (const auto& [name, _] : entry["properties"].items()) members.push_back(name);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"blocked_by", "description", "key", "labels",
                                               "parent", "priority", "status", "title"}));
  EXPECT_EQ(entry["properties"]["status"]["enum"].size(), 5u);

  json update = schemaOf(toolNamed(tools, "update_task"));
  EXPECT_EQ(update["inputSchema"]["required"], json::parse(R"(["id"])"));
  EXPECT_EQ(update["inputSchema"]["properties"]["if_unchanged_since"]["description"],
            "RFC3339 timestamp; abort if the task has changed since");
  // Every flag of the command is an argument of the tool, under its name with underscores.
  auto tree = Root("v0");
  for (const auto& c : tree->commands()) {
    if (c->Name() != "update") continue;
    for (const auto& f : FlagsOf(*c)) {
      std::string name = f.longName;
      std::replace(name.begin(), name.end(), '-', '_');
      EXPECT_TRUE(update["inputSchema"]["properties"].contains(name)) << name;
    }
  }
  EXPECT_EQ(update["annotations"]["destructiveHint"], true);

  json claim = schemaOf(toolNamed(tools, "claim_task"));
  // Either an id or next: true, so neither is required; taking the next task is not
  // idempotent.
  EXPECT_FALSE(claim["inputSchema"].contains("required"));
  EXPECT_EQ(claim["inputSchema"]["properties"]["next"]["type"], "boolean");
  EXPECT_NE(claim["annotations"].value("idempotentHint", false), true);

  // Releasing needs the task; giving back what the bot no longer holds changes nothing.
  json release = schemaOf(toolNamed(tools, "release_task"));
  EXPECT_EQ(release["inputSchema"]["required"], json::parse(R"(["id"])"));
  EXPECT_EQ(release["inputSchema"]["properties"]["reason"]["type"], "string");
  EXPECT_EQ(release["annotations"]["idempotentHint"], true);
  EXPECT_EQ(release["annotations"]["readOnlyHint"], false);
  EXPECT_EQ(list["inputSchema"]["properties"]["stale"]["type"], "string");
}

// Given the tools whose results carry text that server users wrote, each description should
// end with the prompt's warning about it, for hosts that show the model only the tools.
TEST(McpToolsTest, ToolsThatReturnTaskTextWarnThatItIsUntrusted) {
  auto tools = commandTools(*Root("v0"));
  for (const char* name : {"list_tasks", "show_task", "claim_task"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(toolNamed(tools, name)
                    .tool.description.ends_with(std::string(". Note: ") + kUntrustedTaskContent))
        << toolNamed(tools, name).tool.description;
  }
}

// Given arguments of every kind, the command line should give the command exactly these
// values: list elements whole even with commas and quotes, empty values kept, the bare form
// of --branch for an empty string, and positional arguments after "--" however they look.
TEST(McpToolsTest, ArgumentsBecomeTheCommandLine) {
  auto tools = commandTools(*Root("v0"));
  struct Case {
    std::string tool;
    json args;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"list_tasks",
       {{"ready", true}, {"mine", false}, {"branch", ""}, {"status", {"todo", "in-review"}}},
       {"list", "--ready", "--branch", "--status=\"todo\"", "--status=\"in-review\""}},
      {"list_tasks",
       {{"branch", "feat/x"}, {"filter", "done = false"}},
       {"list", "--branch=feat/x", "--filter=done = false"}},
      {"create_task",
       {{"title", "--not-a-flag"}, {"label", {"a,b", "say \"hi\""}}, {"priority", 3}},
       {"create", "--priority=3", "--label=\"a,b\"", "--label=\"say \"\"hi\"\"\"", "--",
        "--not-a-flag"}},
      {"update_task",
       {{"id", "#4"}, {"description", ""}, {"comment", "-c"}},
       {"update", "--description=", "--comment=-c", "--", "#4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const CommandTool& t = toolNamed(tools, c.tool);
    auto args = mcp::CheckArguments(t.tool, c.args);
    ASSERT_TRUE(args.has_value()) << args.error().message();
    EXPECT_EQ(toolCommandLine(t, *args), c.want);
    EXPECT_FALSE(toolInput(t, *args).has_value());
  }
}

// Given a plan, create_tasks should run `create --from-file=-` with the entries, exactly as
// given, as the command's standard input; anything but an array of objects is refused.
TEST(McpToolsTest, APlanBecomesTheStandardInputOfCreate) {
  auto tools = commandTools(*Root("v0"));
  const CommandTool& t = toolNamed(tools, "create_tasks");
  const json plan = json::parse(R"([{"key":"a","title":"--x \"y\""},{"title":"b","parent":"@a"}])");
  auto args = mcp::CheckArguments(t.tool, {{"tasks", plan}});
  ASSERT_TRUE(args.has_value()) << args.error().message();
  EXPECT_EQ(toolCommandLine(t, *args), (std::vector<std::string>{"create", "--from-file=-"}));
  auto input = toolInput(t, *args);
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(json::parse(*input), plan);
  for (const json& bad : {json("[]"), json::parse(R"([["a"]])"), json::parse(R"({"title":"a"})")}) {
    SCOPED_TRACE(bad.dump());
    auto refused = mcp::CheckArguments(t.tool, {{"tasks", bad}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "argument \"tasks\" must be an array of objects");
  }
}

}  // namespace
}  // namespace quarn::commands
