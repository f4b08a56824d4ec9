// Reading "Refs:" trailer values out of the log text git prints for close-merged.
#include "commands/commit_refs.hpp"

#include <gtest/gtest.h>

#include "commands/close_merged.hpp"

namespace quarn::commands {
namespace {

// Covers the splitter alone. Runs of separators leave no empty words, and a word keeps its "#"
// because refWords does not judge whether it names a task.
TEST(CommitRefsTest, TrailerValuesSplitAtCommasAndBlanks) {
  struct Case {
    std::string value;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {"WEB-12", {"WEB-12"}},
      {"WEB-12, #13,14", {"WEB-12", "#13", "14"}},
      {"  WEB-1\tWEB-2 ,, ,WEB-3  ", {"WEB-1", "WEB-2", "WEB-3"}},
      // Two trailer lines come joined with a comma; a folded value keeps its line break.
      {"WEB-1,WEB-2\n WEB-3", {"WEB-1", "WEB-2", "WEB-3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refWords(c.value), c.words) << c.value;
  }
}

TEST(CommitRefsTest, EachLogRecordIsOneCommit) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs; a plain literal would end the string at the first one. The
  // literals break after each \0 because, written together, \0 and 0123abc would read as the octal
  // escape \001 followed by 23abc.
  const std::string log =
      "abc1234\nWEB-1, WEB-2\nFix login\0"
      "def5678\n\nNothing here\0"
      "0123abc\n#3\nSubject with\nodd\x1f bytes"s;
  auto commits = parseCommitLog(log);
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_EQ(commits[0].shortHash, "abc1234");
  EXPECT_EQ(commits[0].subject, "Fix login");
  EXPECT_EQ(commits[0].refs, (std::vector<std::string>{"WEB-1", "WEB-2"}));
  EXPECT_EQ(commits[1].subject, "Nothing here");
  EXPECT_TRUE(commits[1].refs.empty());
  EXPECT_EQ(commits[2].shortHash, "0123abc");
  // Only the first two line breaks divide a record, so a later one stays in the subject.
  EXPECT_EQ(commits[2].subject, "Subject with\nodd\x1f bytes");
  EXPECT_EQ(commits[2].refs, std::vector<std::string>{"#3"});
  // Empty text has no line break, so it yields no commit.
  EXPECT_TRUE(parseCommitLog("").empty());
}

TEST(CommitRefsTest, TheCompletionCommentEscapesTheSubject) {
  EXPECT_EQ(
      completionComment("abc1234", "Use <b> & \"quotes\""),
      "<p>Completed by commit <code>abc1234</code>: Use &lt;b&gt; &amp; &#34;quotes&#34;</p>");
}

}  // namespace
}  // namespace quarn::commands
