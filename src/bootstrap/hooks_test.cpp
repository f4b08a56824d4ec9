/*
 * Runs the agent hook installers against real files in a temporary directory and checks both the
 * returned action and the text left on disk. The fixture supplies an empty directory, a root
 * handle on it and small read and write helpers; tests put a settings file, FIFO or symlink in
 * place, run an installer and look at the result. The recurring rule is that a settings file is
 * either merged completely or left as it was.
 */
#include "bootstrap/hooks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bootstrap/settings_json.hpp"
#include "bootstrap/test_prompter.hpp"

namespace quarn::bootstrap {
namespace {

namespace fs = std::filesystem;

// The directory name joins the process ID and the test name, so tests in parallel processes do not
// share files. SetUp clears it first, because an interrupted run may have left one under the same
// name.
struct HooksTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("hooks-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Opens a fresh handle on each call. The result is dereferenced unchecked, so dir must exist,
  // which SetUp sees to.
  fsutil::RootDir root() { return std::move(*fsutil::RootDir::Open(dir.string())); }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(dir / rel);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(HooksTest, FreshRepositoryGetsBothHooksAndASecondRunChangesNothing) {
  auto r = root();
  std::ostringstream out;
  ASSERT_TRUE(installAgentHooks(r, {true, true}, &out));
  // The snippet has no final newline; the file written from scratch is the same text with one
  // added.
  EXPECT_EQ(read(kClaudeSettingsPath), ClaudeCodeHookSnippet() + "\n");
  EXPECT_EQ(read(kOpenCodePluginPath), OpenCodePluginSource);
  EXPECT_EQ(fs::status(dir / kClaudeSettingsPath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(
      out.str().find("  \u2192 Wrote Claude Code hook in " + (dir / kClaudeSettingsPath).string()),
      std::string::npos);
  EXPECT_NE(out.str().find("  \u2192 Wrote OpenCode hook in"), std::string::npos);

  std::string before = read(kClaudeSettingsPath);
  std::ostringstream again;
  ASSERT_TRUE(installAgentHooks(r, {true, true}, &again));
  EXPECT_EQ(read(kClaudeSettingsPath), before);
  EXPECT_EQ(again.str().find("Wrote"), std::string::npos);
  EXPECT_NE(again.str().find("Already configured Claude Code hook"), std::string::npos);
  EXPECT_NE(again.str().find("Already configured OpenCode hook"), std::string::npos);
}

TEST_F(HooksTest, SnippetHasTheDocumentedShape) {
  std::string snippet = ClaudeCodeHookSnippet();
  // The last line has no newline, so 23 newlines make 24 lines.
  EXPECT_EQ(std::count(snippet.begin(), snippet.end(), '\n') + 1, 24);
  // nlohmann::json keeps object keys sorted, which puts PreCompact before SessionStart and command
  // before type, whatever the order of insertion.
  EXPECT_LT(snippet.find("\"PreCompact\""), snippet.find("\"SessionStart\""));
  EXPECT_NE(
      snippet.find("            \"command\": \"quarn prime\",\n            \"type\": \"command\""),
      std::string::npos)
      << snippet;
}

TEST_F(HooksTest, ExistingSettingsAreMergedSortedAndKept) {
  // SessionStart already has the prime hook and PreCompact has none, so one entry is added and the
  // action is "Updated"; the unrelated Other event must survive.
  write(kClaudeSettingsPath, R"({"z": 1.50, "a": {"y": "<b>", "x": [2, 1e2]},
    "hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "quarn prime"}]}],
              "Other": [{"matcher": "x"}]}})");
  auto r = root();
  auto done = installClaudeCodeHook(r);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->action, "Updated");
  auto doc = nlohmann::json::parse(read(kClaudeSettingsPath));
  EXPECT_EQ(doc["hooks"]["SessionStart"].size(), 1u);
  EXPECT_EQ(doc["hooks"]["PreCompact"].size(), 1u);
  EXPECT_EQ(doc["hooks"]["Other"][0]["matcher"], "x");
  std::string text = read(kClaudeSettingsPath);
  EXPECT_NE(text.find("\"y\": \"\\u003cb\\u003e\""), std::string::npos) << text;
  EXPECT_NE(text.find("    \"x\": [\n      2,\n      1e2\n    ]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"z\": 1.50\n}"), std::string::npos) << text;
}

// The encoder gets values from a plain nlohmann parse here, where -0.0 and -0e5 are both a
// negative zero double and their spelling is gone. Written as 0 they read back as an integer, so a
// second pass gives the same text.
TEST(SettingsJSONTest, NegativeZeroIsWrittenAsTheZeroItReadsBackAs) {
  std::string once = EncodeIndentedJSON(nlohmann::json::parse(R"({"n": -0.0, "m": [-0e5]})"));
  EXPECT_EQ(once, "{\n  \"m\": [\n    0\n  ],\n  \"n\": 0\n}");
  EXPECT_EQ(EncodeIndentedJSON(nlohmann::json::parse(once)), once);
}

// A trailing space, an array as command, a group with no hooks and an empty hooks object all lack
// the exact prime hook, so the first call adds it. The second call must recognise that entry and
// report no change.
TEST_F(HooksTest, LookalikeHooksDoNotCount) {
  const std::string cases[] = {
      R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "quarn prime "}]}]}})",
      R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": ["quarn prime"]}]}]}})",
      R"({"hooks": {"SessionStart": [{"matcher": "x", "hooks": []}]}})",
      R"({"hooks": {}})",
  };
  for (const auto& text : cases) {
    nlohmann::json doc = nlohmann::json::parse(text);
    EXPECT_TRUE(ensureClaudeHook(doc, "SessionStart")) << text;
    EXPECT_FALSE(ensureClaudeHook(doc, "SessionStart")) << text;
  }
}

// A file quarn cannot rewrite without losing or bloating what the person wrote is left exactly
// as it is, and the hooks are not installed; the person adds them by hand.
TEST_F(HooksTest, SettingsQuarnCannotRewriteFaithfullyAreLeftUntouched) {
  auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // The outer object is one level, so depth - 1 arrays are added: nested(65) has 64 arrays and
  // lies one level over the limit of 64.
  auto nested = [](size_t depth) {
    return "{\"x\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    std::string text;
    std::string reason;  // the end of the error message
  };
  // nested(50000) is only about 100 KB, so depth and not size refuses it. The string of 1 << 20
  // letters passes 1 MiB by the 9 characters around it. In the array case each of the 150001
  // numbers gets its own line with 122 spaces of indentation, 2 for each of 61 levels, which comes
  // to almost 19 MB.
  const Case cases[] = {
      {nested(65), "parse .claude/settings.json: nested deeper than 64 levels"},
      {nested(5000), "parse .claude/settings.json: nested deeper than 64 levels"},
      {nested(50000), "parse .claude/settings.json: nested deeper than 64 levels"},
      {"{\"x\": \"" + std::string(1 << 20, 'a') + "\"}",
       "read .claude/settings.json: larger than 1 MiB"},
      // Indented, this file of 300 KB would grow past 1 MiB.
      {"{\"x\": " + std::string(60, '[') + "0" + repeat(",0", 150000) + std::string(60, ']') + "}",
       "write .claude/settings.json: larger than 1 MiB once indented"},
      {R"({"hooks": "nope"})", "parse .claude/settings.json: hooks is not an object"},
      {R"({"hooks": null})", "parse .claude/settings.json: hooks is not an object"},
      {R"({"hooks": {"SessionStart": {"hooks": []}}})",
       "parse .claude/settings.json: hooks.SessionStart is not an array"},
      {R"({"hooks": {"PreCompact": "quarn prime"}})",
       "parse .claude/settings.json: hooks.PreCompact is not an array"},
      {R"({"hooks": {"SessionStart": 7}})",
       "parse .claude/settings.json: hooks.SessionStart is not an array"},
      {R"({"hooks": {"SessionStart": [{"hooks": []}, 7]}})",
       "parse .claude/settings.json: hooks.SessionStart[1] is not an object"},
      {R"({"hooks": {"SessionStart": [{"type": "command", "command": "quarn prime"}]}})",
       "parse .claude/settings.json: hooks.SessionStart[0].hooks is not an array"},
      {R"({"hooks": {"PreCompact": [{"hooks": {"type": "command"}}]}})",
       "parse .claude/settings.json: hooks.PreCompact[0].hooks is not an array"},
      {R"({"hooks": {"PreCompact": [{"hooks": [{"type": "command"}, "quarn prime"]}]}})",
       "parse .claude/settings.json: hooks.PreCompact[0].hooks[1] is not an object"},
  };
  for (const auto& c : cases) {
    write(kClaudeSettingsPath, c.text);
    auto r = root();
    auto st = installAgentHooks(r, {true, true}, nullptr);
    ASSERT_FALSE(st) << c.reason;
    EXPECT_EQ(st.error().message(), "install Claude Code hook: " + c.reason);
    // A plain comparison, so that a mismatch does not print up to 1 MiB of text.
    EXPECT_TRUE(read(kClaudeSettingsPath) == c.text) << c.reason;
    // The Claude hook is installed first and its failure ends the install, so no plugin may
    // appear.
    EXPECT_FALSE(fs::exists(dir / kOpenCodePluginPath));
  }
}

TEST_F(HooksTest, SettingsAtTheLimitsAreMerged) {
  // 63 arrays inside the object make exactly 64 levels. The long string stops 1024 bytes short of
  // 1 MiB, which leaves room for the rest of the document and the added hooks.
  const std::string cases[] = {
      "{\"x\": " + std::string(63, '[') + std::string(63, ']') + "}",
      "{\"x\": \"" + std::string((1 << 20) - 1024, 'a') + "\"}",
  };
  for (const auto& text : cases) {
    write(kClaudeSettingsPath, text);
    auto r = root();
    auto done = installClaudeCodeHook(r);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->action, "Updated");
    auto doc = nlohmann::json::parse(read(kClaudeSettingsPath));
    EXPECT_EQ(doc["x"], nlohmann::json::parse(text)["x"]);
    EXPECT_EQ(doc["hooks"]["PreCompact"].size(), 1u);
  }
}

TEST_F(HooksTest, NumbersAreWrittenExactlyAsTheyWereRead) {
  // Many of these values would change if they passed through a number type: bigger exceeds 64
  // bits, and 1.50, 1E2 and -0.0 would lose their spelling as doubles. z comes last in key order,
  // hence no comma after it.
  write(kClaudeSettingsPath,
        R"({"big": 12345678901234567890, "bigger": 123456789012345678901234567890,)"
        R"( "neg": -9223372036854775808, "f": 1.50, "e": 1E2, "z": -0.0, "tiny": 4.9e-324,)"
        R"( "list": [0.1, 1e-7, 100]})");
  auto r = root();
  ASSERT_TRUE(installClaudeCodeHook(r));
  std::string text = read(kClaudeSettingsPath);
  for (std::string want :
       {"\"big\": 12345678901234567890,", "\"bigger\": 123456789012345678901234567890,",
        "\"neg\": -9223372036854775808,", "\"f\": 1.50,", "\"e\": 1E2,", "\"z\": -0.0\n",
        "\"tiny\": 4.9e-324,", "[\n    0.1,\n    1e-7,\n    100\n  ]"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  // A second run finds the hooks and leaves the file as it is.
  auto again = installClaudeCodeHook(r);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->action, "Already configured");
  EXPECT_EQ(read(kClaudeSettingsPath), text);
}

TEST_F(HooksTest, ASettingsFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  fs::create_directories(dir / ".claude");
  // Opening a FIFO for reading normally blocks until a writer appears, so an installer that simply
  // opened the path would hang here.
  ASSERT_EQ(mkfifo((dir / kClaudeSettingsPath).c_str(), 0600), 0);
  auto r = root();
  auto done = installClaudeCodeHook(r);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "read .claude/settings.json: not a regular file");
}

TEST_F(HooksTest, MalformedSettingsAreLeftUntouchedAndStopTheInstall) {
  // The first text is valid JSON but no object, the second is not JSON at all. Only the start of
  // the message is compared, not the detail that follows it.
  for (std::string bad : {"[1, 2]", "{not json"}) {
    write(kClaudeSettingsPath, bad);
    auto r = root();
    auto st = installAgentHooks(r, {true, true}, nullptr);
    ASSERT_FALSE(st);
    EXPECT_TRUE(
        st.error().message().starts_with("install Claude Code hook: parse .claude/settings.json: "))
        << st.error().message();
    EXPECT_EQ(read(kClaudeSettingsPath), bad);
    EXPECT_FALSE(fs::exists(dir / kOpenCodePluginPath));
  }
}

TEST_F(HooksTest, EmptyOrNullSettingsCountAsAnExistingEmptyDocument) {
  // Because the file exists, the action is "Updated" and not "Wrote", even though it holds nothing
  // to keep.
  for (std::string text : {"", "null"}) {
    write(kClaudeSettingsPath, text);
    auto r = root();
    auto done = installClaudeCodeHook(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->action, "Updated");
  }
}

TEST_F(HooksTest, ExistingPluginAndEscapingSymlinksAreRespected) {
  write(kOpenCodePluginPath, "custom");
  auto r = root();
  auto plugin = installOpenCodeHook(r);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->action, "Already configured");
  EXPECT_EQ(read(kOpenCodePluginPath), "custom");

  // The target lies beside dir rather than in it, so TearDown does not reach it and the test
  // removes it itself. It must stay empty: following .claude would write outside the repository
  // root.
  fs::path outside = dir.string() + "-outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, dir / ".claude");
  auto claude = installClaudeCodeHook(r);
  EXPECT_FALSE(claude);
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove_all(outside);
}

// The plugin is never read or merged: whatever is at its path (a FIFO included) counts as
// configured and is left alone, without waiting on it.
TEST_F(HooksTest, AnythingAtThePluginPathIsLeftAloneWithoutBeingOpened) {
  fs::create_directories(dir / ".opencode/plugin");
  ASSERT_EQ(mkfifo((dir / kOpenCodePluginPath).c_str(), 0600), 0);
  auto r = root();
  auto plugin = installOpenCodeHook(r);
  ASSERT_TRUE(plugin) << plugin.error().message();
  EXPECT_EQ(plugin->action, "Already configured");
  EXPECT_TRUE(fs::is_fifo(dir / kOpenCodePluginPath));
}

TEST_F(HooksTest, QuestionsFollowFlagsDefaultsAndNoHooks) {
  struct Case {
    std::deque<std::string> answers;
    bool claudeSet, openSet, noHooks;
    AgentHookChoice given;
    bool wantClaude, wantOpen;
    size_t questions;
  };
  // Without flags Claude Code defaults to yes and OpenCode to no; exhausted or unclear answers
  // take those defaults. A set flag suppresses its own question, while noHooks suppresses both and
  // overrides the given choices.
  const Case cases[] = {
      {{}, false, false, false, {}, true, false, 2},  // closed input: defaults
      {{"maybe", "maybe"}, false, false, false, {}, true, false, 2},
      {{"n", " YES "}, false, false, false, {}, false, true, 2},
      {{"n"}, true, false, false, {true, false}, true, false, 1},  // --install-claude
      {{}, true, true, true, {true, true}, false, false, 0},       // --no-hooks wins
  };
  for (const auto& c : cases) {
    ScriptedPrompter p(c.answers);
    auto got = offerAgentHooks(p, nullptr, c.given, c.claudeSet, c.openSet, c.noHooks);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ClaudeCode, c.wantClaude);
    EXPECT_EQ(got->OpenCode, c.wantOpen);
    EXPECT_EQ(p.prompts.size(), c.questions);
  }
}

}  // namespace
}  // namespace quarn::bootstrap
