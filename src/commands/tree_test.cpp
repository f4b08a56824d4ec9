/*
 * Runs command lines against the command tree and compares exit status, streams and parsed values.
 * The RootTest cases drive the whole program through Execute, so they also see how a failure is
 * printed. The FlagTree cases call Tree::Run on a one-command tree whose flags write into the
 * fixture, and check those members or the returned error instead. GoogleTest builds a new fixture
 * for each test, but the parses within one test share its tree, so several tests also show that a
 * later parse does not see the list values or given flags of an earlier one.
 */
#include "commands/tree.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/envelope.hpp"
#include "commands/root.hpp"

namespace quarn::commands {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Captures the two streams apart, so a test can also require that nothing went to the wrong one.
Outcome run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = Execute("v2.8.0", args, out, err);
  return {status, out.str(), err.str()};
}

TEST(RootTest, VersionFormsAndHelpSucceedOnStdout) {
  // Words after the version command are accepted and change nothing. The command prints the bare
  // number, while the flag forms put the program name before it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"version"}, "v2.8.0\n"},
      {{"version", "extra", "words"}, "v2.8.0\n"},
      {{"--version"}, "quarn version v2.8.0\n"},
      {{"-v"}, "quarn version v2.8.0\n"},
  };
  for (const auto& [args, want] : cases) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
  // Only the first line and one command's entry are checked, so the page can gain commands without
  // breaking this test.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("quarn — a pellets-shaped CLI for Kolvano\n")) << r.out;
    EXPECT_NE(r.out.find("  version "), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  Outcome sub = run({"help", "version"});
  EXPECT_TRUE(sub.out.starts_with("Print the quarn version\n\nUsage:\n  quarn version")) << sub.out;
}

TEST(RootTest, ParserFailuresAreOneEnvelopeLineAndNothingElse) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"frobnicate"},
       R"({"code":"UNKNOWN","error":"unknown command \"frobnicate\" for \"quarn\""})"},
      {{"--bogus"}, R"({"code":"UNKNOWN","error":"unknown flag: --bogus"})"},
      {{"version", "--bogus=1"}, R"({"code":"UNKNOWN","error":"unknown flag: --bogus"})"},
      {{"completion"}, R"({"code":"UNKNOWN","error":"accepts 1 arg(s), received 0"})"},
      {{"completion", "a", "b"}, R"({"code":"UNKNOWN","error":"accepts 1 arg(s), received 2"})"},
  };
  // Comparing the whole of err with one line plus its newline rules out usage text or a second
  // message beside the envelope.
  for (const auto& [args, want] : cases) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, want + "\n");
  }
  // A near miss adds a suggestion to the message. Its line breaks and tab are escaped inside the
  // JSON string, so the envelope still takes one line.
  Outcome close = run({"versoin"});
  EXPECT_EQ(
      close.err,
      "{\"code\":\"UNKNOWN\",\"error\":\"unknown command \\\"versoin\\\" for \\\"quarn\\\"\\n\\n"
      "Did you mean this?\\n\\tversion\\n\"}\n");
}

// A small tree exercising the facilities the task commands rely on.
struct FlagTree : ::testing::Test {
  Tree tree{"tool", "a tool", "v1"};
  std::vector<std::string> seenArgs;
  std::string branch;
  std::vector<std::string> labels;
  int64_t priority = 0;
  bool mine = false;
  bool priorityGiven = false;

  // Add returns a reference to a command the tree owns, so flags and action can be set after
  // registration. The action copies what the tests look at, because the Invocation belongs to a
  // single run.
  void SetUp() override {
    Command& c = tree.Add({.use = "list",
                           .aliases = {"ls"},
                           .shortHelp = "List",
                           .bareValues = {{"branch", "__auto__"}}});
    c.app->add_option("--branch", branch, "branch");
    addListFlag(c, "--label", labels, "labels");
    c.app->add_option("--priority", priority, "priority");
    c.app->add_flag("--mine", mine, "mine only");
    c.run = [this](Invocation& inv) -> Status {
      seenArgs = inv.args;
      priorityGiven = inv.FlagGiven("priority");
      return {};
    };
  }

  Status parse(std::vector<std::string> args) {
    std::ostringstream out, err;
    return tree.Run(args, base::Context::Background(), out, err);
  }
};

TEST_F(FlagTree, BareFlagTakesItsBareValueAndLeavesTheNextWordPositional) {
  // Reaches the command by its alias. The word after the bare flag is not its value: branch
  // becomes "__auto__" and "main" stays an argument.
  ASSERT_TRUE(parse({"ls", "--branch", "main"}));
  EXPECT_EQ(branch, "__auto__");
  EXPECT_EQ(seenArgs, std::vector<std::string>{"main"});
  ASSERT_TRUE(parse({"list", "--branch=feature/x"}));
  EXPECT_EQ(branch, "feature/x");
  EXPECT_TRUE(seenArgs.empty());
}

// Given "--flag=" with nothing after the "=", the flag should get the empty value, as with
// "--flag ''"; the next word should stay positional, after a list flag too.
TEST_F(FlagTree, AnEmptyValueAfterEqualsIsTheEmptyValue) {
  // The preset value shows that "--branch=" really writes an empty string instead of leaving the
  // member as it was.
  branch = "before";
  ASSERT_TRUE(parse({"list", "--label=", "Fix login", "--branch="}));
  EXPECT_EQ(labels, std::vector<std::string>{""});
  EXPECT_EQ(branch, "");
  EXPECT_EQ(seenArgs, std::vector<std::string>{"Fix login"});
  // Parsing again on the same tree must give {"a"}, not {"", "a"}. A list flag takes one word, so
  // "Fix login" is not swallowed as a second label.
  ASSERT_TRUE(parse({"list", "--label", "a", "Fix login"}));
  EXPECT_EQ(labels, std::vector<std::string>{"a"});
  EXPECT_EQ(seenArgs, std::vector<std::string>{"Fix login"});
  // Behind "--" the word is plain data, and its trailing "=" must survive.
  ASSERT_TRUE(parse({"list", "--", "--label="}));
  EXPECT_EQ(seenArgs, std::vector<std::string>{"--label="});
}

TEST_F(FlagTree, RepeatedListFlagsSplitAsCommaSeparatedRecords) {
  // Spaces are kept and a trailing comma opens a last, empty field: " x ," gives " x " and "".
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--label", "a,b", "--label=c"}, {"a", "b", "c"}},
      {{"--label", "\"a,b\",c"}, {"a,b", "c"}},
      {{"--label", "\"say \"\"hi\"\"\""}, {"say \"hi\""}},
      {{"--label", " x ,"}, {" x ", ""}},
  };
  for (const auto& [args, want] : cases) {
    std::vector<std::string> line{"list"};
    line.insert(line.end(), args.begin(), args.end());
    ASSERT_TRUE(parse(line));
    EXPECT_EQ(labels, want);
  }
  // A quote inside a field that did not start with one makes the record malformed, and the run
  // fails with the offending value in the message.
  auto bad = parse({"list", "--label", "a\"b"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "invalid argument \"a\\\"b\" for \"--label\" flag: bare \" in non-quoted-field");
}

TEST_F(FlagTree, FlagGivenSeesAnExplicitZero) {
  // Zero is also the member's initial value, so the value alone cannot tell "--priority 0" from no
  // flag.
  ASSERT_TRUE(parse({"list", "--priority", "0"}));
  EXPECT_TRUE(priorityGiven);
  ASSERT_TRUE(parse({"list"}));
  EXPECT_FALSE(priorityGiven);
}

TEST_F(FlagTree, WordsAfterDoubleDashArePositional) {
  // Without the "--" the first word would look like a shorthand flag and the second would take its
  // bare value.
  ASSERT_TRUE(parse({"list", "--", "-7", "--branch"}));
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"-7", "--branch"}));
}

// Given flags of each kind, the help page should show which value each takes: none for a
// switch, and one attached with "=" for a flag whose bare form stands for a value.
TEST_F(FlagTree, HelpPageShowsTheValueEachFlagTakes) {
  const Command& list = *tree.commands().front();
  const std::string help = tree.Help(&list);
  // Cutting at the heading leaves just the flag table for an exact comparison, column alignment
  // included. If the heading is absent, substr throws and the test fails.
  const std::string flags = help.substr(help.find("\nFlags:\n"));
  EXPECT_EQ(flags,
            "\nFlags:\n"
            "      --branch[=string]   branch\n"
            "      --label strings     labels\n"
            "      --priority int      priority\n"
            "      --mine              mine only\n"
            "  -h, --help              help for list\n");
  ASSERT_TRUE(parse({"list", "--mine", "word"}));
  EXPECT_TRUE(mine);
  EXPECT_EQ(seenArgs, std::vector<std::string>{"word"});
}

TEST_F(FlagTree, BadFlagValuesFail) {
  auto missing = parse({"list", "--priority"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "flag needs an argument: --priority");
  // Only the failure is required here, not its wording.
  EXPECT_FALSE(parse({"list", "--priority", "x"}));
  auto shorthand = parse({"list", "-x"});
  ASSERT_FALSE(shorthand);
  EXPECT_EQ(shorthand.error().message(), "unknown shorthand flag: 'x' in -x");
}

}  // namespace
}  // namespace quarn::commands
