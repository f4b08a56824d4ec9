// The help texts users read in help pages, the man page and completions, pinned word for word
// on the records the program parses with, against the golden file tests/golden/help.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/root.hpp"
#include "commands/tree.hpp"
#include "tests/support/run_binary.hpp"

namespace quarn::commands {
namespace {

// The tree's promises in a plain text form, one block per command in the order help pages
// list them.
std::string render(const Tree& tree) {
  std::string text;
  for (const auto& command : tree.commands()) {
    const Command& c = *command;
    text += "# " + c.use + "\n";
    if (!c.aliases.empty()) {
      text += "aliases:";
      for (const auto& alias : c.aliases) text += " " + alias;
      text += "\n";
    }
    text += "short: " + c.shortHelp + "\n";
    if (!c.longHelp.empty()) {
      text += "long:\n";
      size_t start = 0;
      while (start <= c.longHelp.size()) {
        size_t end = c.longHelp.find('\n', start);
        if (end == std::string::npos) end = c.longHelp.size();
        std::string line = c.longHelp.substr(start, end - start);
        text += line.empty() ? "|\n" : "| " + line + "\n";
        start = end + 1;
      }
    }
    if (c.exactArgs) text += "arguments: " + std::to_string(*c.exactArgs) + "\n";
    for (const FlagInfo& flag : FlagsOf(c)) {
      text += "--" + flag.longName;
      if (flag.shortName != 0) text += std::string(", -") + flag.shortName;
      if (flag.takesValue) text += " <" + flag.valueName + ">";
      EXPECT_EQ(flag.takesValue, !flag.valueName.empty()) << flag.longName;
      EXPECT_EQ(flag.valueOptional, c.bareValues.contains(flag.longName)) << flag.longName;
      if (auto bare = c.bareValues.find(flag.longName); bare != c.bareValues.end()) {
        text += " (bare: " + bare->second + ")";
      }
      text += ": " + flag.help + "\n";
    }
    text += "\n";
  }
  return text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Every command should carry exactly the use line, aliases, help texts, argument rule and
// flags users are promised (tests/golden/help.txt), and nothing more. After a deliberate
// change, QUARN_UPDATE_GOLDEN=1 writes the new text into the golden file for review.
TEST(HelpTextsTest, EveryCommandAndFlagReadsAsPromised) {
  auto tree = Root("v2.8.0");
  const std::string golden =
      testsupport::PathFromEnvironment("QUARN_SOURCE_DIR") + "/tests/golden/help.txt";
  const std::string got = render(*tree);
  if (const char* update = std::getenv("QUARN_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(golden, std::ios::binary) << got;
  }
  EXPECT_EQ(got, readFile(golden));

  // The shell completion command follows the program's own commands.
  ASSERT_FALSE(tree->commands().empty());
  EXPECT_EQ(tree->commands().back()->Name(), "completion");
  // A command's own page opens with its long help, or its short help when it has none.
  for (const auto& command : tree->commands()) {
    const Command& c = *command;
    const std::string opening = (c.longHelp.empty() ? c.shortHelp : c.longHelp) + "\n\n";
    EXPECT_TRUE(tree->Help(&c).starts_with(opening)) << tree->Help(&c);
  }
  EXPECT_TRUE(tree->Help(nullptr).starts_with("quarn — a pellets-shaped CLI for Kolvano\n\n"));
}

}  // namespace
}  // namespace quarn::commands
