// The help texts users read in help pages, the man page and completions, pinned word for word
// on the records the program parses with.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/root.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {
namespace {

struct ExpectedFlag {
  std::string name;
  char shortName = 0;
  std::string valueName;  // empty for a switch
  std::string help;
};

struct ExpectedCommand {
  std::string use;
  std::vector<std::string> aliases{};
  std::string shortHelp;
  std::string longHelp{};  // empty: the command has none
  std::optional<int> exactArgs{};
  std::map<std::string, std::string> bareValues{};
  std::vector<ExpectedFlag> flags{};
};

// Every subcommand in the order help pages list them.
const ExpectedCommand kCommands[] = {
    {.use = "version", .shortHelp = "Print the quarn version"},
    {.use = "init",
     .shortHelp = "Provision a Kolvano bot user and write .quarn.yml",
     .longHelp =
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
         "revoke it at any time without affecting your own session.",
     .flags =
         {
             {"server", 0, "string", "Kolvano server URL"},
             {"token", 0, "string",
              "JWT or personal API token (skips OAuth/password; useful for SSO/OIDC instances)"},
             {"use-password", 0, "",
              "use POST /login (username+password) instead of the default OAuth flow"},
             {"username", 0, "string", "Kolvano username (implies --use-password)"},
             {"password", 0, "string",
              "Kolvano password (implies --use-password; prompted if empty)"},
             {"totp", 0, "string", "TOTP code if your account requires 2FA"},
             {"bot-username", 0, "string", "override the bot-<repo> default"},
             {"project", 0, "int", "skip the interactive project picker"},
             {"view", 0, "int", "skip the interactive view picker"},
             {"yes-buckets", 0, "", "auto-approve canonical bucket bootstrap"},
             {"skip-buckets", 0, "", "do not prompt or create buckets (assumes they exist)"},
             {"config", 0, "string", "where to write .quarn.yml (defaults to the repo root)"},
             {"install-claude", 0, "",
              "wire `quarn prime` into .claude/settings.json (skip prompt)"},
             {"install-opencode", 0, "",
              "wire `quarn prime` into .opencode/plugin/quarn-prime.ts (skip prompt)"},
             {"no-hooks", 0, "", "don't offer to install agent hooks; just print the snippets"},
         }},
    {.use = "list",
     .aliases = {"ls"},
     .shortHelp = "List tasks in the configured project",
     .longHelp =
         "List tasks in the project configured in .quarn.yml.\n"
         "\n"
         "Filters can be combined; they're AND-ed together:\n"
         "  --ready          ready to start: in Todo, not done, and no incomplete\n"
         "                   \"blocked\" relation\n"
         "  --mine           only tasks assigned to the quarn bot\n"
         "  --branch [name]  only tasks tagged 'quarn:branch:<name>' (defaults to the\n"
         "                   current git branch when used without a value)\n"
         "  --filter <expr>  raw Kolvano filter expression (see Kolvano docs); applied\n"
         "                   server-side\n"
         "  --status <s>     filter by status (todo|in-progress|in-review|completed|scrapped),\n"
         "                   may be repeated",
     .bareValues = {{"branch", "__auto__"}},
     .flags =
         {
             {"ready", 0, "", "only ready-to-start tasks (Todo bucket, not done)"},
             {"mine", 0, "", "only tasks assigned to the quarn bot"},
             {"branch", 0, "string",
              "only tasks tagged 'quarn:branch:<name>' (omit value for current branch)"},
             {"filter", 0, "string", "raw Kolvano filter expression, applied server-side"},
             {"status", 0, "strings", "filter by status (repeatable)"},
             {"blocked", 0, "",
              "only tasks waiting on a blocker (not done, blocked by an open task)"},
             {"limit", 0, "int", "print at most this many tasks (fetching stops there)"},
             {"fields", 0, "strings",
              "print only these task members, in this order (comma-separated; \"status\" is the "
              "task's status)"},
         }},
    {.use = "show <id>",
     .shortHelp = "Show a task by PROJ-NN, #NN, or numeric ID",
     .exactArgs = 1,
     .flags =
         {
             {"comments", 0, "", "include the task's comments, oldest first, as \"comments\""},
             {"fields", 0, "strings",
              "print only these task members, in this order (comma-separated; see list)"},
         }},
    {.use = "create <title>",
     .aliases = {"c"},
     .shortHelp = "Create a new task",
     .exactArgs = 1,
     .flags =
         {
             {"description", 'd', "string",
              "task description (HTML; see `quarn prime` for canonical TipTap shapes)"},
             {"status", 's', "string", "initial status (defaults to todo)"},
             {"priority", 0, "int", "priority (0=unset, 1=low, 5=DO_NOW)"},
             {"label", 0, "strings",
              "labels to attach (repeatable; quarn: prefix added if missing)"},
             {"parent", 0, "string", "parent task ID (creates parenttask relation)"},
             {"blocked-by", 0, "strings", "task IDs that block this one (repeatable)"},
         }},
    {.use = "update <id>",
     .aliases = {"u"},
     .shortHelp = "Update a task by PROJ-NN, #NN, or numeric ID",
     .exactArgs = 1,
     .flags =
         {
             {"status", 's', "string", "transition to a status"},
             {"title", 't', "string", "new title"},
             {"priority", 0, "int", "new priority"},
             {"label-add", 0, "strings",
              "labels to attach (repeatable; quarn: prefix added if missing)"},
             {"label-remove", 0, "strings", "labels to detach (repeatable)"},
             {"description", 0, "string", "replace the entire description"},
             {"description-replace-old", 0, "string",
              "exact-match string to replace in description (must be unique)"},
             {"description-replace-new", 0, "string", "replacement for --description-replace-old"},
             {"description-append", 0, "string", "append text to the existing description"},
             {"comment", 'c', "string", "post a comment as part of this update"},
             {"reason", 0, "string", "rationale (required when --status scrapped)"},
             {"if-unchanged-since", 0, "string",
              "RFC3339 timestamp; abort if the task has changed since"},
             {"blocked-by", 0, "strings", "task IDs that block this one from now on (repeatable)"},
             {"remove-blocked-by", 0, "strings",
              "task IDs that no longer block this one (repeatable)"},
             {"parent", 0, "string", "set the parent task ID (replaces another parent)"},
             {"remove-parent", 0, "", "remove the parent relation"},
         }},
    {.use = "claim <id>",
     .shortHelp = "Claim a task: assign the bot, move to In Progress, tag with branch",
     .exactArgs = 1,
     .flags =
         {
             {"next", 0, "",
              "claim the most urgent ready task no other agent holds (instead of <id>)"},
         }},
    {.use = "close-merged [RANGE]",
     .shortHelp = "Complete the tasks that merged commits name on Refs: lines",
     .longHelp =
         "Reads the commit messages of a git revision range (default HEAD^..HEAD: for a\n"
         "merge commit, every commit it merged; the whole history when HEAD has no parent)\n"
         "and completes each task named on a \"Refs:\" trailer line (\"Refs: WEB-12, #13\")\n"
         "that is not done yet: the task moves to Completed, is marked done and gets a\n"
         "comment naming the commit. Prints the tasks it completed as a JSON array.\n"
         "\n"
         "A reference that names no task of this project is a warning on stderr. Running it\n"
         "again over the same range changes nothing. Unattended runs need QUARN_TOKEN and\n"
         "QUARN_SERVER set; nothing is asked.\n"
         "\n"
         "Examples:\n"
         "  quarn close-merged                          # in a post-merge hook\n"
         "  quarn close-merged \"$BEFORE..$AFTER\"        # in CI after a push to main",
     .flags =
         {
             {"dry-run", 0, "", "print the tasks it would complete; change nothing"},
         }},
    {.use = "prime",
     .shortHelp = "Emit the agent system prompt for this project",
     .longHelp = "Renders the embedded prompt template against this repo's .quarn.yml and\n"
                 "prints it to stdout. Designed to be wired into Claude Code's SessionStart\n"
                 "and PreCompact hooks (or the OpenCode equivalent) so coding agents always\n"
                 "have an up-to-date Kolvano cheat sheet in context.\n"
                 "\n"
                 "If no .quarn.yml is found upward from the current directory, prime exits\n"
                 "silently with status 0 — that makes the hook safe to install globally."},
    {.use = "mcp",
     .shortHelp = "Serve the task commands to agents over MCP (stdio)",
     .longHelp =
         "Serves the task commands (list, show, create, update, claim) and the `quarn prime`\n"
         "prompt as a Model Context Protocol server on standard input and output, for agent\n"
         "hosts that speak MCP. Register it in the repository's .mcp.json:\n"
         "\n"
         "  {\"mcpServers\":{\"quarn\":{\"command\":\"quarn\",\"args\":[\"mcp\"]}}}\n"
         "\n"
         "It never prompts: an untrusted server fails every call with AUTH_ERROR until\n"
         "`quarn init` has been run in a terminal or QUARN_SERVER names it.",
     .exactArgs = 0},
    {.use = "api <METHOD> <PATH>",
     .shortHelp = "Raw REST passthrough — escape hatch for endpoints quarn doesn't wrap",
     .longHelp = "Sends a request to /api/v2<PATH> as the bot. Use this when curated\n"
                 "commands don't shape the data the way you need. The response body is\n"
                 "written to stdout verbatim.\n"
                 "\n"
                 "Examples:\n"
                 "  quarn api GET /projects\n"
                 "  quarn api GET /tasks/123\n"
                 "  quarn api POST /tasks/123/comments --data '{\"comment\":\"<p>note</p>\"}'\n"
                 "  quarn api GET /tasks --query expand=reactions --query per_page=100",
     .exactArgs = 2,
     .flags =
         {
             {"data", 0, "string", "request body (raw)"},
             {"data-file", 0, "string", "read request body from file (`-` = stdin)"},
             {"query", 0, "strings", "query parameter, key=value (repeatable)"},
         }},
    {.use = "login",
     .shortHelp = "Mint a fresh API token for the bot user (rotation)",
     .longHelp = "Re-authenticates as you (the bot's owner) and mints a new API token\n"
                 "for the bot configured in .quarn.yml. The new token replaces the\n"
                 "existing one in the credential store.\n"
                 "\n"
                 "The default flow is OAuth 2.0 Authorization Code + PKCE — quarn opens\n"
                 "the authorize URL in your browser and catches the redirect. If the\n"
                 "browser runs on another machine, paste the URL it was redirected to\n"
                 "back into the terminal instead. Use\n"
                 "--token to paste in a personal API token, or --use-password / --username\n"
                 "to force POST /login instead.\n"
                 "\n"
                 "Use this after revoking the bot's token in Kolvano's UI, or any time\n"
                 "you want to rotate.",
     .flags =
         {
             {"token", 0, "string", "JWT or personal API token (skips OAuth/password)"},
             {"use-password", 0, "", "use POST /login instead of the default OAuth flow"},
             {"username", 0, "string", "your Kolvano username (implies --use-password)"},
             {"password", 0, "string",
              "your Kolvano password (implies --use-password; prompted if empty)"},
             {"totp", 0, "string", "TOTP code if your account requires 2FA"},
         }},
};

// Given the program's tree, every command should carry exactly the use line, aliases, help
// texts, argument rule and flags users are promised, and nothing more.
TEST(HelpTextsTest, EveryCommandAndFlagReadsAsPromised) {
  auto tree = Root("v2.8.0");
  const auto& commands = tree->commands();
  // The shell completion command follows the program's own commands.
  ASSERT_EQ(commands.size(), std::size(kCommands) + 1);
  EXPECT_EQ(commands.back()->Name(), "completion");
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    const ExpectedCommand& want = kCommands[i];
    const Command& got = *commands[i];
    SCOPED_TRACE(want.use);
    EXPECT_EQ(got.use, want.use);
    EXPECT_EQ(got.aliases, want.aliases);
    EXPECT_EQ(got.shortHelp, want.shortHelp);
    EXPECT_EQ(got.longHelp, want.longHelp);
    EXPECT_EQ(got.exactArgs, want.exactArgs);
    EXPECT_EQ(got.bareValues, want.bareValues);

    std::vector<FlagInfo> flags = FlagsOf(got);
    ASSERT_EQ(flags.size(), want.flags.size());
    for (size_t j = 0; j < flags.size(); ++j) {
      const ExpectedFlag& wantFlag = want.flags[j];
      const FlagInfo& gotFlag = flags[j];
      SCOPED_TRACE("--" + wantFlag.name);
      EXPECT_EQ(gotFlag.longName, wantFlag.name);
      EXPECT_EQ(gotFlag.shortName, wantFlag.shortName);
      EXPECT_EQ(gotFlag.takesValue, !wantFlag.valueName.empty());
      EXPECT_EQ(gotFlag.valueName, wantFlag.valueName);
      EXPECT_EQ(gotFlag.valueOptional, want.bareValues.contains(wantFlag.name));
      EXPECT_EQ(gotFlag.help, wantFlag.help);
    }

    // A command's own page opens with its long help, or its short help when it has none.
    const std::string opening = (want.longHelp.empty() ? want.shortHelp : want.longHelp) + "\n\n";
    EXPECT_TRUE(tree->Help(&got).starts_with(opening)) << tree->Help(&got);
  }
  EXPECT_TRUE(tree->Help(nullptr).starts_with("quarn — a pellets-shaped CLI for Kolvano\n\n"));
}

}  // namespace
}  // namespace quarn::commands
