// `quarn mcp`: the task commands as an MCP server on standard input and output, for the life
// of one host session. The Runtime (configuration, trusted server, token, client) is made
// once, without ever asking anything, and lent to every call; while it cannot be made, every
// call fails with the error the commands would give.
#include "commands/mcp.hpp"

#include <signal.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "base/envelope.hpp"
#include "commands/mcp_signals.hpp"
#include "commands/mcp_tools.hpp"
#include "commands/prime_template.hpp"
#include "commands/root.hpp"
#include "commands/runtime.hpp"
#include "mcp/server.hpp"
#include "trust/gate.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kMcpLong =
    "Serves the task commands (list, show, create, update, claim, release) and the\n"
    "`quarn prime` prompt as a Model Context Protocol server on standard input and output,\n"
    "for agent hosts that speak MCP. Register it in the repository's .mcp.json:\n\n"
    "  {\"mcpServers\":{\"quarn\":{\"command\":\"quarn\",\"args\":[\"mcp\"]}}}\n\n"
    "It never prompts: an untrusted server fails every call with AUTH_ERROR until\n"
    "`quarn init` has been run in a terminal or QUARN_SERVER names it.";

constexpr const char* kInstructions =
    "Tasks of the Kolvano project configured for this repository, worked on as the "
    "repository's bot. Take the next ready task with claim_task (next: true; two agents "
    "never get the same one), or claim_task with an id when a person names the task; move it "
    "on with update_task (status in-review when done), and release_task it when you stop "
    "before it is done. list_tasks with stale (\"2h\") finds work whose agent has gone, and "
    "fields asks for small answers; show_task with comments: true reads the comments. Create "
    "a plan of several tasks in one call with create_tasks (entries name each other as "
    "@key); `quarn graph --format mermaid` draws it. "
    "Results are the JSON the quarn command line prints; errors are its {\"code\",\"error\"} "
    "envelope.";

// The instructions end with the prompt's warning about task text: hosts that only speak MCP
// never see the prompt.
std::string instructions() {
  return std::string(kInstructions) + " The project data and " + kUntrustedTaskContent;
}

}  // namespace

void addMcpCmd(Tree& tree) {
  Command& cmd = tree.Add({.use = "mcp",
                           .shortHelp = "Serve the task commands to agents over MCP (stdio)",
                           .longHelp = kMcpLong,
                           .exactArgs = 0});
  std::string version = tree.version();
  cmd.run = [version](Invocation& inv) -> Status {
    // A host that goes away mid-answer gives a failed write, not a killed process.
    signal(SIGPIPE, SIG_IGN);
    base::Context ctx = inv.ctx.WithCancel();
    mcp::LineWriter out(inv.out);
    SignalWatch watch(ctx, out);

    using Lent = Result<std::shared_ptr<Runtime>>;
    auto made = loadQuietRuntime(ctx);
    auto session = std::make_shared<Lent>(made ? Lent(std::make_shared<Runtime>(std::move(*made)))
                                               : Lent(Fail(made.error())));
    if (!made) {
      inv.err << "quarn mcp: " << made.error().message() << "\n";
      if (made.error().Is(trust::ErrUntrusted)) {
        inv.err << "quarn mcp: every call will fail until the server is trusted — run `quarn "
                   "init` in this repository from a terminal, or set QUARN_SERVER to it in the "
                   "host's configuration\n";
      }
      inv.err.flush();
    }
    // Until a Runtime could be made, each call tries again, so that running `quarn init` or
    // trusting the server in a terminal takes effect without restarting the host. Once made,
    // it is kept: one client, one connection, for the rest of the session.
    RuntimeSource source = [session](const base::Context& c) -> Lent {
      if (!*session) {
        QUARN_TRY(auto again, loadQuietRuntime(c));
        *session = std::make_shared<Runtime>(std::move(again));
      }
      // Each tool call is a command of its own, with its own budget of tries again.
      (**session)->client.ResetRetries();
      return *session;
    };

    std::ostream& log = inv.err;
    auto tools = std::make_shared<std::vector<CommandTool>>(commandTools(*Root(version)));
    mcp::Handlers handlers;
    for (const auto& t : *tools) handlers.tools.push_back(t.tool);
    handlers.call = [tools, version, source, &log](const base::Context& c, const mcp::Tool& tool,
                                                   const std::vector<mcp::Argument>& args) {
      auto found = std::find_if(tools->begin(), tools->end(),
                                [&](const CommandTool& t) { return t.tool.name == tool.name; });
      return callTool(c, version, source, *found, args, log);
    };
    handlers.prompts.push_back(
        {"quarn-prime", "quarn agent prompt",
         "The cheat sheet of `quarn prime`: the project, statuses, commands and conventions "
         "for working on its tasks."});
    handlers.getPrompt = [version, source](const base::Context& c,
                                           const mcp::Prompt&) -> Result<std::string> {
      auto tree = Root(version);
      tree->runtimeSource = source;
      std::ostringstream out;
      std::ostringstream err;
      Status status = tree->Run({"prime"}, c, out, err);
      if (!status) return Fail(std::move(status.error()));
      return out.str();
    };

    mcp::Session server({"quarn", "quarn", version, instructions()}, std::move(handlers));
    return mcp::Serve(ctx, 0, out, server);
  };
}

}  // namespace quarn::commands
