#include "status/status.hpp"

#include <gtest/gtest.h>

#include "config/codec.hpp"

namespace quarn::status {
namespace {

TEST(Parse, AcceptedSpellings) {
  struct Case {
    const char* raw;
    const Status& want;
  };
  for (const Case& c : {
           Case{"todo", StatusTodo},
           Case{"TODO", StatusTodo},
           Case{"In Progress", StatusInProgress},
           Case{"IN_PROGRESS", StatusInProgress},
           Case{"  wip\t", StatusInProgress},
           Case{"WIP", StatusInProgress},
           Case{"Doing", StatusInProgress},
           Case{"  In_Review  ", StatusInReview},
           Case{"review", StatusInReview},
           Case{"Done", StatusCompleted},
           Case{"completed", StatusCompleted},
           Case{"Canceled", StatusScrapped},
           Case{"cancelled", StatusScrapped},
           Case{"SCRAPPED", StatusScrapped},
       }) {
    auto got = Parse(c.raw);
    ASSERT_TRUE(got) << c.raw << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.raw;
  }
}

TEST(Parse, RefusedSpellingsQuoteTheInputAsTyped) {
  for (const char* raw : {"", "to do", "To-Do", "Won't Do", "Closed", "in  progress", "backlog",
                          "complete", "in\tprogress"}) {
    auto got = Parse(raw);
    ASSERT_FALSE(got) << raw;
    EXPECT_EQ(got.error().code(), Code::ValidationError);
    EXPECT_EQ(got.error().cause(), nullptr);
  }
  EXPECT_EQ(Parse("").error().message(),
            "unknown status \"\" (expected one of: todo, in-progress, in-review, completed, "
            "scrapped)");
  EXPECT_EQ(Parse("Closed").error().message(),
            "unknown status \"Closed\" (expected one of: todo, in-progress, in-review, "
            "completed, scrapped)");
}

TEST(Parse, LowerCasesBeyondAscii) {
  // Capital I with dot above lower-cases to a plain "i" and the Kelvin sign to a plain "k";
  // ASCII-only lower-casing would miss the first and must not invent the second.
  EXPECT_EQ(Parse("W\u0130P").value(), StatusInProgress);
  EXPECT_EQ(Parse("\u0130N_REV\u0130EW").value(), StatusInReview);
  auto greek = Parse("D\u039FNE");  // a Greek capital omicron is not an "o"
  ASSERT_FALSE(greek);
  EXPECT_NE(greek.error().message().find("\"D\u039FNE\""), std::string::npos);
}

TEST(Status, OrderDoneAndTitles) {
  EXPECT_EQ(allStrings(), (std::vector<std::string>{"todo", "in-progress", "in-review", "completed",
                                                    "scrapped"}));
  for (const Status& s : All()) {
    EXPECT_EQ(s.Done(), s == StatusCompleted || s == StatusScrapped) << s.Text();
  }
  EXPECT_FALSE(Status("done").Done());
  EXPECT_EQ(StatusCompleted.BucketTitle(), "Done");
  EXPECT_EQ(StatusInProgress.BucketTitle(), "In Progress");
  EXPECT_EQ(StatusTodo.BucketTitle(), "Todo");
  EXPECT_EQ(StatusInReview.BucketTitle(), "In Review");
  EXPECT_EQ(StatusScrapped.BucketTitle(), "Scrapped");
  EXPECT_EQ(Status("blocked").BucketTitle(), "");
  EXPECT_EQ(fmt::format("{}", StatusInReview), "in-review");
}

TEST(MatchBucketTitle, AliasesIgnoringCaseAndSpace) {
  struct Case {
    const Status& status;
    const char* title;
    bool want;
  };
  for (const Case& c : {
           Case{StatusTodo, "  backlog ", true},
           Case{StatusTodo, "TO DO", true},
           Case{StatusTodo, "to-do", true},
           Case{StatusCompleted, "COMPLETE", true},
           Case{StatusScrapped, "won't do", true},
           Case{StatusScrapped, "WONTFIX", true},
           Case{StatusInProgress, "wip", true},
           Case{StatusInReview, "Reviewing", false},
           Case{StatusInReview, "In  Review", false},
           Case{StatusCompleted, "Todo", false},
           Case{Status("blocked"), "blocked", false},
       }) {
    EXPECT_EQ(MatchBucketTitle(c.status, c.title), c.want) << c.status.Text() << " / " << c.title;
  }
  EXPECT_EQ(normalizeBucketTitle("  ÜBER Done\n"), "über done");
}

TEST(BucketID, FollowsTheConfiguredIds) {
  config::Buckets b{11, 12, 13, 14, 15};
  EXPECT_EQ(BucketID(StatusTodo, b).value(), 11);
  EXPECT_EQ(BucketID(StatusInProgress, b).value(), 12);
  EXPECT_EQ(BucketID(StatusInReview, b).value(), 13);
  EXPECT_EQ(BucketID(StatusCompleted, b).value(), 14);
  EXPECT_EQ(BucketID(StatusScrapped, b).value(), 15);
  EXPECT_EQ(BucketID(StatusCompleted, config::Buckets{}).value(), 0);

  auto unknown = BucketID(Status("blocked"), b);
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().coded());
  EXPECT_EQ(unknown.error().message(), "unknown status \"blocked\"");
}

TEST(BucketID, DoneKeyOfTheFileIsTheCompletedBucket) {
  auto cfg = config::Decode("buckets:\n    done: 77\n");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(BucketID(StatusCompleted, cfg->Buckets).value(), 77);
  EXPECT_EQ(BucketID(StatusScrapped, cfg->Buckets).value(), 0);
}

}  // namespace
}  // namespace quarn::status
