// Messages an MCP host sends to `quarn mcp`, one line each.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.hpp"
#include "mcp/server.hpp"

using quarn::fuzz::check;
namespace mcp = quarn::mcp;

namespace {

mcp::Session& session() {
  static mcp::Session s = [] {
    mcp::Handlers h;
    h.tools.push_back({"echo",
                       "Echo",
                       "",
                       {{.name = "id", .required = true},
                        {.name = "n", .kind = mcp::ParamKind::Integer},
                        {.name = "on", .kind = mcp::ParamKind::Boolean},
                        {.name = "list", .kind = mcp::ParamKind::StringList}},
                       {}});
    h.call = [](const quarn::base::Context&, const mcp::Tool&,
                const std::vector<mcp::Argument>& args) {
      return mcp::ToolResult{false, std::to_string(args.size()), "{}"};
    };
    h.prompts.push_back({"p", "P", ""});
    h.getPrompt = [](const quarn::base::Context&,
                     const mcp::Prompt&) -> quarn::output::Result<std::string> { return "text"; };
    return mcp::Session({"quarn", "quarn", "v0", ""}, std::move(h));
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line = quarn::fuzz::asText(data, size);
  auto reply = session().Handle(quarn::base::Context::Background(), line);
  if (!reply) return 0;
  // Every answer is one line of JSON-RPC 2.0 with a result or an error.
  check(reply->find('\n') == std::string::npos, "an answer is one line", *reply);
  auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  check(!parsed.is_discarded(), "an answer is JSON", *reply);
  check(parsed.is_object() && parsed.value("jsonrpc", "") == "2.0", "an answer is JSON-RPC 2.0",
        *reply);
  check(parsed.contains("result") != parsed.contains("error"), "an answer has a result or an error",
        *reply);
  check(parsed.contains("id"), "an answer names its request", *reply);
  return 0;
}
