#include "commands/completion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/root.hpp"

namespace quarn::commands {
namespace {

std::string scriptFor(const std::string& shell) {
  auto tree = Root("v2.8.0");
  if (shell == "bash") return BashCompletion(*tree);
  if (shell == "zsh") return ZshCompletion(*tree);
  return FishCompletion(*tree);
}

// The generated scripts must at least be valid for their shells; bash is always present,
// the others are checked when installed.
TEST(CompletionTest, ScriptsParseInTheirShells) {
  const std::pair<std::string, std::string> shells[] = {
      {"bash", "bash -n"}, {"zsh", "zsh -n"}, {"fish", "fish --no-execute"}};
  for (const auto& [shell, check] : shells) {
    std::string binary = check.substr(0, check.find(' '));
    if (std::system(("command -v " + binary + " >/dev/null 2>&1").c_str()) != 0) continue;
    std::string path = ::testing::TempDir() + "/completion." + shell;
    std::ofstream(path) << scriptFor(shell);
    EXPECT_EQ(std::system((check + " " + path).c_str()), 0) << shell;
  }
}

TEST(CompletionTest, BashCompletesCommandsAndFlagsFromTheTree) {
  std::string path = ::testing::TempDir() + "/completion.bash";
  std::ofstream(path) << scriptFor("bash");
  auto complete = [&](const std::string& line, int cword) {
    std::string cmd = "bash -c 'source " + path + "; COMP_WORDS=(" + line +
                      "); COMP_CWORD=" + std::to_string(cword) +
                      "; _quarn; printf \"%s \" \"${COMPREPLY[@]}\"'";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  };
  EXPECT_EQ(complete("quarn ver", 1), "version ");
  EXPECT_EQ(complete("quarn completion --he", 2), "--help ");
}

// Given a switch, a flag with a value and one whose bare form stands for a value, zsh and fish
// should expect no value, a value, and a value attached with "=" only.
TEST(CompletionTest, FlagsTakeTheValuesTheParserTakes) {
  const std::string zsh = scriptFor("zsh");
  EXPECT_NE(zsh.find("'--ready[only ready-to-start tasks (Todo bucket, not done)]' \\\n"),
            std::string::npos);
  EXPECT_NE(zsh.find("'--filter=[raw Kolvano filter expression, applied server-side]:string:'"),
            std::string::npos);
  EXPECT_NE(zsh.find("'--branch=-[only tasks tagged"), std::string::npos);
  EXPECT_NE(zsh.find("current branch)]::string:'"), std::string::npos);

  const std::string fish = scriptFor("fish");
  EXPECT_NE(fish.find(" -l ready -d 'only ready-to-start"), std::string::npos);
  EXPECT_NE(fish.find(" -l filter -r -d 'raw Kolvano"), std::string::npos);
  EXPECT_NE(fish.find(" -l branch -d 'only tasks tagged"), std::string::npos);
}

}  // namespace
}  // namespace quarn::commands
