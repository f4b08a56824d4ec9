// The MCP server over the stdio transport: JSON-RPC 2.0 messages, one per line. It answers
// initialize (negotiating the protocol version), ping, tools/list, tools/call, prompts/list
// and prompts/get, ignores notifications, and answers anything else with "method not found".
// Requests are served in order, one at a time; only protocol messages reach the output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "mcp/line_writer.hpp"
#include "mcp/tool.hpp"
#include "output/error.hpp"

namespace quarn::mcp {

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// Arrays and objects nested deeper than this inside an incoming message are refused as a
// parse error.
inline constexpr int kMaxDepth = 64;

struct Prompt {
  std::string name;
  std::string title;
  std::string description;
};

struct ServerInfo {
  std::string name;
  std::string title;
  std::string version;
  std::string instructions;  // empty: none
};

// What the server offers and how it runs it.
struct Handlers {
  std::vector<Tool> tools;
  // Runs a tool with checked arguments.
  std::function<ToolResult(const base::Context&, const Tool&, const std::vector<Argument>&)> call;
  std::vector<Prompt> prompts;
  // The text of a prompt.
  std::function<output::Result<std::string>(const base::Context&, const Prompt&)> getPrompt;
};

// One client's conversation: each incoming line gives at most one outgoing line.
class Session {
 public:
  Session(ServerInfo info, Handlers handlers)
      : info_(std::move(info)), handlers_(std::move(handlers)) {}

  // The answer to one message, without newline; nothing for notifications and responses.
  std::optional<std::string> Handle(const base::Context& ctx, std::string_view line);
  // The answer to a message that was too large to read.
  std::string TooLong() const;

  // The version agreed in initialize; empty before it.
  const std::string& version() const { return version_; }

 private:
  ServerInfo info_;
  Handlers handlers_;
  std::string version_;
};

// Serves the messages read from the descriptor until end of input or until the context
// ends, writing each answer as one line to out. Fails when reading or writing fails.
output::Status Serve(const base::Context& ctx, int in, LineWriter& out, Session& session);

}  // namespace quarn::mcp
