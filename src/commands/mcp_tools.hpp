// The task commands as MCP tools: each tool's schema is made from its command's use line and
// flags (names, kinds, help), and a call runs the command through a fresh command tree with
// the arguments turned into its command line, so a tool gives exactly what the command
// prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/tree.hpp"
#include "mcp/server.hpp"
#include "mcp/tool.hpp"

namespace quarn::commands {

// How one parameter of a tool reaches the command line.
struct ToolBinding {
  std::string flag;  // long flag name; empty for a positional argument
  bool valueOptional = false;
  bool standardInput = false;  // the value is the command's standard input instead
};

struct CommandTool {
  mcp::Tool tool;
  std::string command;
  std::vector<ToolBinding> bindings;  // one per parameter of the tool, in its order
  // The member under which a command's array result becomes structured content, which the
  // protocol wants to be an object.
  std::string listMember;
  std::vector<std::string> fixedArgs{};  // given after the command on every call
};

// The tools over the task commands of the tree.
std::vector<CommandTool> commandTools(const Tree& tree);

// The command line of a call: the command, its flags as "--name=value", then "--" and the
// positional arguments.
std::vector<std::string> toolCommandLine(const CommandTool& tool,
                                         const std::vector<mcp::Argument>& args);

// The text a call hands the command as its standard input, if it has one.
std::optional<std::string> toolInput(const CommandTool& tool,
                                     const std::vector<mcp::Argument>& args);

// Runs the call through a fresh tree of the program lent the session's Runtime.
mcp::ToolResult callTool(const base::Context& ctx, const std::string& version,
                         const RuntimeSource& source, const CommandTool& tool,
                         const std::vector<mcp::Argument>& args, std::ostream& log);

}  // namespace quarn::commands
