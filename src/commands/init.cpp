/*
 * Registers the `init` command and, when it runs, hands the parsed flags to bootstrap::Init. The
 * parser writes into an InitFlags record that the run callback shares. The callback settles the
 * config path, sets up the prompter and the trust gate, copies the flags into bootstrap::Options
 * and starts the work. Init is given the error stream for its output, and the closing summary goes
 * to the normal one. A failing step returns its error and skips the rest, the summary included.
 */
#include "commands/init.hpp"

#include <fmt/format.h>

#include <iostream>
#include <ostream>
#include <string>

#include "base/strings.hpp"
#include "bootstrap/hooks.hpp"
#include "bootstrap/init.hpp"
#include "bootstrap/options.hpp"
#include "commands/runtime.hpp"
#include "commands/sign_in_flags.hpp"
#include "config/repo.hpp"
#include "fsutil/path.hpp"

namespace quarn::commands {

namespace {

// The help texts test compares long help word for word with tests/golden/help.txt, so an edit here
// needs that file updated too.
constexpr const char* kInitLong =
    "Onboards quarn into the current repository:\n"
    "\n"
    "  1. Authenticate as you (--token, or username/password)\n"
    "  2. Pick a Kolvano project and Kanban view\n"
    "  3. Bootstrap canonical buckets (Todo / In Progress / In Review / Done / Scrapped)\n"
    "  4. Create a 'bot-<repo>' user, share the project with it, mint its API token\n"
    "  5. Store the bot's token in your keychain (or ~/.config/quarn/credentials.yml)\n"
    "  6. Write .quarn.yml to the repository root\n"
    "\n"
    "The token stored locally belongs to the bot, not to you — you can rotate or\n"
    "revoke it at any time without affecting your own session.";

// The parser's targets: the values set here are what the command sees for a flag that was not
// given.
struct InitFlags {
  std::string server;
  SignInFlags signIn;
  std::string botUsername;
  int64_t projectID = 0, viewID = 0;
  bool yesBuckets = false, skipBuckets = false;
  std::string configPath;
  bool installClaude = false, installOpenCode = false, noHooks = false;
};

// For display only; the identifier in the config stays empty.
std::string identOrFallback(const std::string& identifier) {
  return identifier.empty() ? "(no identifier — task IDs render as #NN)" : identifier;
}

// Each non-empty line of s with prefix in front, trailing newlines dropped.
std::string indent(const std::string& s, const std::string& prefix) {
  if (s.empty()) return s;
  // Without this trim a final newline would split off one more, empty line. Indenting "a\n\nb\n"
  // by two spaces gives "  a\n\n  b".
  std::string_view text = base::TrimRight(s, "\n");
  std::vector<std::string> lines = base::Split(text, '\n');
  for (auto& line : lines) {
    // Blank lines stay blank, so the pasted snippet has no trailing spaces.
    if (!line.empty()) line = prefix + line;
  }
  return base::Join(lines, "\n");
}

// The text after a successful init: the bot, the config file, the project, and the hook
// snippets when no hook was chosen.
void printPostInitSummary(std::ostream& w, const bootstrap::InitReport& res) {
  w << fmt::format("\nquarn is ready. Bot user: {}\n", res.BotUser.Username);
  w << fmt::format("Config:    {}\n", res.Config.Path());
  w << fmt::format("Project:   #{} {}\n", res.Config.ProjectID,
                   identOrFallback(res.Config.ProjectIdentifier));
  // The snippets are left out only if at least one hook was chosen and none failed. After a failed
  // installation they are printed even though a hook was chosen, so the user can still add it by
  // hand.
  if ((res.AgentChoices.ClaudeCode || res.AgentChoices.OpenCode) && !res.AgentHooksFailed) return;
  w << fmt::format(
      "\nTo wire quarn into your coding agent later, paste one of these snippets:\n\n"
      "Claude Code ({}):\n{}\n\nOpenCode ({}):\n{}",
      bootstrap::kClaudeSettingsPath, indent(bootstrap::ClaudeCodeHookSnippet(), "  "),
      bootstrap::kOpenCodePluginPath, indent(bootstrap::OpenCodePluginSource, "  "));
}

}  // namespace

void addInitCmd(Tree& tree) {
  // The options below are bound to fields of this record and are filled in after this function has
  // returned. The run callback holds a shared pointer to it, which keeps the record alive until
  // then.
  auto f = std::make_shared<InitFlags>();
  Command& cmd = tree.Add({.use = "init",
                           .shortHelp = "Provision a Kolvano bot user and write .quarn.yml",
                           .longHelp = kInitLong});
  CLI::App* app = cmd.app;
  app->add_option("--server", f->server, "Kolvano server URL");
  f->signIn.Add(
      *app,
      {.token = "JWT or personal API token (skips OAuth/password; useful for SSO/OIDC instances)",
       .usePassword = "use POST /login (username+password) instead of the default OAuth flow",
       .username = "Kolvano username (implies --use-password)",
       .password = "Kolvano password (implies --use-password; prompted if empty)"});
  app->add_option("--bot-username", f->botUsername, "override the bot-<repo> default");
  app->add_option("--project", f->projectID, "skip the interactive project picker");
  app->add_option("--view", f->viewID, "skip the interactive view picker");
  app->add_flag("--yes-buckets", f->yesBuckets, "auto-approve canonical bucket bootstrap");
  app->add_flag("--skip-buckets", f->skipBuckets,
                "do not prompt or create buckets (assumes they exist)");
  app->add_option("--config", f->configPath,
                  "where to write .quarn.yml (defaults to the repo root)");
  app->add_flag("--install-claude", f->installClaude,
                "wire `quarn prime` into .claude/settings.json (skip prompt)");
  app->add_flag("--install-opencode", f->installOpenCode,
                "wire `quarn prime` into .opencode/plugin/quarn-prime.ts (skip prompt)");
  app->add_flag("--no-hooks", f->noHooks,
                "don't offer to install agent hooks; just print the snippets");
  cmd.run = [f](Invocation& inv) -> Status {
    std::string configPath = f->configPath;
    // With --config the repository lookup is skipped, and with it the chance that it fails.
    if (configPath.empty()) {
      QUARN_TRY(auto root, config::RepoRoot(inv.ctx, ""));
      configPath = fsutil::Join(root, ".quarn.yml");
    }
    // Declared before the gate and the options because both refer to it: locals are destroyed in
    // reverse order, so the prompter goes last.
    std::unique_ptr<auth::StdPrompter> prompter = auth::NewStdPrompter();
    trust::Gate gate = defaultGate(*prompter);
    bootstrap::Options opts;
    opts.ConfigPath = configPath;
    opts.Server = f->server;
    opts.BotUsername = f->botUsername;
    opts.ProjectID = f->projectID;
    opts.ViewID = f->viewID;
    opts.AutoApproveBuckets = f->yesBuckets;
    opts.SkipBucketBootstrap = f->skipBuckets;
    opts.InstallClaudeCode = f->installClaude;
    opts.InstallOpenCode = f->installOpenCode;
    // Given with any value, --install-claude=false included, the flag answers the question.
    opts.ClaudeCodeFlagSet = inv.FlagGiven("install-claude");
    // The flag's value alone cannot tell "not given" from "given as false", so both facts are
    // passed on.
    opts.OpenCodeFlagSet = inv.FlagGiven("install-opencode");
    opts.NoHooks = f->noHooks;
    // Keeps Init's messages out of the normal output, where the summary is written.
    opts.Out = &inv.err;
    // Sign-in shares the command's one prompter. If its options cannot be made, the command ends
    // here, before Init has started.
    QUARN_TRY(opts.SignIn, f->signIn.Options(*prompter, &inv.err));
    opts.Prompter = prompter.get();
    // A plain pointer to a local, like the prompter above, so opts must not be used after this
    // callback returns.
    opts.Trust = &gate;
    // The summary below needs the finished report, so it is reached only when Init succeeded.
    QUARN_TRY(auto res, bootstrap::Init(inv.ctx, opts));
    printPostInitSummary(inv.out, res);
    // Pushes the summary out before success is reported, rather than leaving it in the stream's
    // buffer.
    inv.out.flush();
    return {};
  };
}

}  // namespace quarn::commands
