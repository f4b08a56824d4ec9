// The program as a user meets it: exit status, standard output and standard error, each
// checked on its own.
#include <gtest/gtest.h>

#include "tests/support/run_binary.hpp"

namespace quarn {
namespace {

using testsupport::RunQuarn;

// The version command prints the bare number and the --version flag puts the program's name before
// it. Both are compared whole, final newline included, so a new version number has to be entered
// in both strings.
TEST(CliTest, VersionAndHelpGoToStdoutWithExitZero) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"version"}, "v2.8.0\n"},
      {{"--version"}, "quarn version v2.8.0\n"},
  };
  for (const auto& [args, want] : cases) {
    auto r = RunQuarn(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
  // Running with no arguments counts as a request for help, not as a usage error.
  auto help = RunQuarn({});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("quarn — a pellets-shaped CLI for Kolvano\n"));
  EXPECT_EQ(help.err, "");
}

TEST(CliTest, CommandHelpGoesToStdoutWithExitZero) {
  // Help needs none of the command's arguments, and aliases reach the same page.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ls", "--help"}, "List tasks in the project configured in .quarn.yml.\n\n"},
      {{"help", "list"}, "List tasks in the project configured in .quarn.yml.\n\n"},
      {{"show", "-h"}, "Show a task by PROJ-NN, #NN, or numeric ID\n\nUsage:\n  quarn show <id>"},
      {{"api", "--help"}, "Sends a request to /api/v2<PATH> as the bot."},
  };
  for (const auto& [args, opening] : cases) {
    auto r = RunQuarn(args);
    EXPECT_EQ(r.status, 0) << args[0];
    // Only the opening is compared, so the usage and flag lists after it can grow without breaking
    // the test.
    EXPECT_TRUE(r.out.starts_with(opening)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A switch shows no value; --branch takes one only after "=".
  auto list = RunQuarn({"list", "--help"});
  // The newline and six spaces tie the match to the start of a flag's line, and the spaces after
  // the name leave no room for a value type such as "=string".
  EXPECT_NE(list.out.find("\n      --ready   "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\n      --branch[=string]   "), std::string::npos) << list.out;
}

TEST(CliTest, FailuresPrintOnlyTheEnvelopeAndExitOne) {
  auto r = RunQuarn({"frobnicate"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The message is itself quoted inside JSON, so each quote in it reaches standard error as a
  // backslash and a quote, written here with both escaped again.
  EXPECT_EQ(r.err,
            "{\"code\":\"UNKNOWN\",\"error\":\"unknown command \\\"frobnicate\\\" for "
            "\\\"quarn\\\"\"}\n");
}

TEST(CliTest, CompletionScriptsComeFromTheTree) {
  for (std::string shell : {"bash", "zsh", "fish"}) {
    auto r = RunQuarn({"completion", shell});
    EXPECT_EQ(r.status, 0) << shell;
    // "version" is one of the program's own commands, so finding it shows that the script was
    // filled from the command tree.
    EXPECT_NE(r.out.find("version"), std::string::npos) << shell;
    EXPECT_EQ(r.err, "");
  }
  auto bad = RunQuarn({"completion", "tcsh"});
  EXPECT_EQ(bad.status, 1);
  // Standard output stays empty on failure, so a script redirected to a file never receives the
  // error text.
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "{\"code\":\"VALIDATION_ERROR\",\"error\":\"unsupported shell \\\"tcsh\\\" (expected "
            "bash, zsh or fish)\"}\n");
}

}  // namespace
}  // namespace quarn
