#include "commands/prime.hpp"

#include <chrono>
#include <memory>
#include <ostream>

#include "commands/prime_render.hpp"
#include "commands/prime_template.hpp"
#include "commands/runtime.hpp"
#include "trust/origin.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kPrimeLong =
    "Renders the embedded prompt template against this repo's .quarn.yml and\n"
    "prints it to stdout. Designed to be wired into Claude Code's SessionStart\n"
    "and PreCompact hooks (or the OpenCode equivalent) so coding agents always\n"
    "have an up-to-date Kolvano cheat sheet in context.\n\n"
    "If no .quarn.yml is found upward from the current directory, prime exits\n"
    "silently with status 0 — that makes the hook safe to install globally.";

constexpr const char* kUnknownTitle = "(unknown)";

// The same for a Runtime already made (or the error making it gave).
PrimeContext primeContextOf(const base::Context& ctx, config::Config cfg,
                            const output::Result<std::shared_ptr<Runtime>>& rt) {
  PrimeContext p;
  p.ProjectTitle = kUnknownTitle;
  if (!rt) {
    if (rt.error().Is(trust::ErrUntrusted)) {
      if (auto origin = trust::Origin(cfg.Server)) p.UntrustedServer = *origin;
    }
  } else {
    // The backfill may have filled in the frontend URL that the examples use.
    cfg = (*rt)->cfg;
    auto project =
        (*rt)->client.GetProject(ctx.WithTimeout(std::chrono::seconds(10)), cfg.ProjectID);
    if (project) p.ProjectTitle = project->Title;
  }
  p.Server = cfg.Server;
  p.ProjectID = cfg.ProjectID;
  p.ProjectIdentifier = cfg.ProjectIdentifier;
  p.ViewID = cfg.ViewID;
  p.Buckets = {cfg.Buckets.Todo, cfg.Buckets.InProgress, cfg.Buckets.InReview, cfg.Buckets.Done,
               cfg.Buckets.Scrapped};
  p.BotUsername = cfg.Bot.Username;
  p.TaskIDExample = cfg.FormatTaskID(1);
  p.TaskURLExample = cfg.TaskURL(123);
  return p;
}

// The values of the prompt for a loaded configuration. Never fails: an untrusted server or
// one that cannot be reached only leaves the project title "(unknown)".
PrimeContext buildPrimeContext(const base::Context& ctx, config::Config cfg,
                               const trust::Gate& gate, std::shared_ptr<credentials::Store> store) {
  auto rt = newRuntime(ctx, cfg, gate, *store);
  if (!rt) return primeContextOf(ctx, std::move(cfg), Fail(std::move(rt.error())));
  return primeContextOf(ctx, std::move(cfg), std::make_shared<Runtime>(std::move(*rt)));
}

}  // namespace

void addPrimeCmd(Tree& tree) {
  Command& cmd = tree.Add({.use = "prime",
                           .shortHelp = "Emit the agent system prompt for this project",
                           .longHelp = kPrimeLong});
  cmd.run = [](Invocation& inv) -> Status {
    auto path = config::Find("");
    if (!path) {
      // Outside a configured repository the hook stays silent.
      if (path.error().Is(config::ErrNotFound)) return {};
      return Fail(std::move(path.error()));
    }
    QUARN_TRY(auto cfg, config::Load(*path));
    PrimeContext values;
    if (inv.runtimeSource) {
      // A session lends the Runtime it made without asking anything.
      values = primeContextOf(inv.ctx, std::move(cfg), inv.runtimeSource(inv.ctx));
    } else {
      std::shared_ptr<auth::Prompter> prompter = auth::NewStdPrompter();
      trust::Gate gate = defaultGate(*prompter);
      values = buildPrimeContext(inv.ctx, std::move(cfg), gate, credentials::Default());
    }
    QUARN_TRY(auto text, RenderPrompt(kPromptTemplate, values));
    inv.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    inv.out.flush();
    if (!inv.out) return Fail(output::Error("write standard output: write failed"));
    return {};
  };
}

}  // namespace quarn::commands
