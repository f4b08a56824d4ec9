// What a hostile or broken MCP host can make `quarn mcp` do with its input: one message of
// many empty objects side by side, one nested past the limit, and floods of empty lines, at
// growing sizes up to the 4 MiB cap. The time per byte should stay flat as the size grows.
//
//   mcp_bench [--benchmark_filter=…]
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/context.hpp"
#include "mcp/line_reader.hpp"
#include "mcp/server.hpp"

namespace {

using quarn::base::Context;
namespace mcp = quarn::mcp;

mcp::Session session() {
  mcp::Handlers h;
  h.call = [](const Context&, const mcp::Tool&, const std::vector<mcp::Argument>&) {
    return mcp::ToolResult{};
  };
  h.getPrompt = [](const Context&, const mcp::Prompt&) -> quarn::output::Result<std::string> {
    return std::string();
  };
  return mcp::Session({"quarn", "quarn", "v0", ""}, std::move(h));
}

// A ping whose params hold an array of empty objects, about this many bytes long.
std::string wideMessage(size_t bytes) {
  std::string m = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":[{})";
  while (m.size() + 3 + 3 < bytes) m += ",{}";
  m += "]}}";
  return m;
}

// A ping whose params nest arrays this deep, followed by as many closers.
std::string deepMessage(size_t levels) {
  std::string m = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)";
  m += std::string(levels, '[') + std::string(levels, ']') + "}}";
  return m;
}

void handle(benchmark::State& state, const std::string& message) {
  mcp::Session s = session();
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto reply = s.Handle(ctx, message);
    if (!reply) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}

void BM_WideMessage(benchmark::State& state) {
  handle(state, wideMessage(static_cast<size_t>(state.range(0))));
}
// 120 KiB is where the first reports came from; 4 MiB is the largest message read.
BENCHMARK(BM_WideMessage)
    ->Arg(30 << 10)
    ->Arg(120 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_DeepMessage(benchmark::State& state) {
  handle(state, deepMessage(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_DeepMessage)->Arg(600)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Reads input of this many bytes through the line reader, from a file in memory so that the
// figures are the reader's own and not a pipe's.
void readAll(benchmark::State& state, const std::string& input) {
  int fd = memfd_create("mcp-bench", 0);
  if (fd < 0 || ::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    state.SkipWithError("memfd");
    return;
  }
  const Context ctx = Context::Background();
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    mcp::LineReader reader(fd);
    std::string line;
    size_t lines = 0;
    for (;;) {
      auto kind = reader.Next(ctx, line);
      if (!kind || *kind == mcp::LineReader::Kind::End) break;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_BlankLines(benchmark::State& state) {
  readAll(state, std::string(static_cast<size_t>(state.range(0)), '\n'));
}
BENCHMARK(BM_BlankLines)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Many short messages in one chunk, as a host that writes ahead sends them.
void BM_ManyPings(benchmark::State& state) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n";
  std::string input;
  while (input.size() < static_cast<size_t>(state.range(0))) input += ping;
  readAll(state, input);
}
BENCHMARK(BM_ManyPings)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
