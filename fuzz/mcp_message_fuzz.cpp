// What an MCP host sends to `quarn mcp`: messages, one per line, read through the server's line
// reader from a file in memory and each answered by the session, as the server does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.hpp"
#include "mcp/line_reader.hpp"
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

void checkAnswer(std::string_view line) {
  auto reply = session().Handle(quarn::base::Context::Background(), line);
  if (!reply) return;
  // Every answer is one line of JSON-RPC 2.0 with a result or an error.
  check(reply->find('\n') == std::string::npos, "an answer is one line", *reply);
  auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  check(!parsed.is_discarded(), "an answer is JSON", *reply);
  check(parsed.is_object() && parsed.value("jsonrpc", "") == "2.0", "an answer is JSON-RPC 2.0",
        *reply);
  check(parsed.contains("result") != parsed.contains("error"), "an answer has a result or an error",
        *reply);
  check(parsed.contains("id"), "an answer names its request", *reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = quarn::fuzz::asText(data, size);
  static const int fd = memfd_create("mcp-input", 0);
  check(fd >= 0 && ::ftruncate(fd, 0) == 0 &&
            ::pwrite(fd, input.data(), input.size(), 0) == static_cast<ssize_t>(input.size()) &&
            ::lseek(fd, 0, SEEK_SET) == 0,
        "the input is in memory");
  const quarn::base::Context ctx = quarn::base::Context::Background();
  mcp::LineReader reader(fd);
  std::string line;
  size_t at = 0;  // where the next line starts in the input
  for (;;) {
    auto kind = reader.Next(ctx, line);
    check(kind.has_value(), "reading from memory never fails");
    if (*kind == mcp::LineReader::Kind::End) {
      check(at >= input.size(), "the reader ends at the end of the input");
      return 0;
    }
    check(at < input.size(), "the reader gives no line after the end of the input");
    // Each line is the input's next one, without its newline and a carriage return before it.
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view want = input.substr(at, end - at);
    if (!want.empty() && want.back() == '\r') want.remove_suffix(1);
    at = end + 1;
    if (want.size() > mcp::kMaxMessageBytes) {
      check(*kind == mcp::LineReader::Kind::TooLong, "a line over the cap is refused");
      continue;
    }
    check(*kind == mcp::LineReader::Kind::Line, "a line below the cap is read", want);
    check(line == want, "the reader gives the input's lines", line, want);
    checkAnswer(line);
  }
}
