/*
 * Tests path patterns through a table and the rule counters through sequences of Take. The order
 * of calls matters in the sequences, because a matching Take uses up a skip or one of the rule's
 * times.
 */
#include "devserver/faults.hpp"

#include <gtest/gtest.h>

namespace quarn::devserver {
namespace {

struct PatternCase {
  const char* pattern;
  const char* path;
  bool want;
};

class PatternMatch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternMatch, FollowsTheWildcardRules) {
  EXPECT_EQ(PathMatches(GetParam().pattern, GetParam().path), GetParam().want)
      << GetParam().pattern << " vs " << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternMatch,
    ::testing::Values(
        PatternCase{"/api/v2/info", "/api/v2/info", true},
        PatternCase{"/api/v2/info", "/api/v2/info/x", false},
        PatternCase{"/api/v2/tasks/*", "/api/v2/tasks/42", true},
        PatternCase{"/api/v2/tasks/*", "/api/v2/tasks/42/labels", false},
        PatternCase{"/api/v2/projects/*/tasks", "/api/v2/projects/5/tasks", true},
        PatternCase{"/api/v2/projects/*/tasks", "/api/v2/projects/5/views/2/buckets/3/tasks",
                    false},
        PatternCase{"/api/v2/**/tasks", "/api/v2/projects/5/views/2/buckets/3/tasks", true},
        PatternCase{"/api/v2/**", "/api/v2/", true}, PatternCase{"**", "/anything/at/all", true},
        PatternCase{"/api/v2/task*", "/api/v2/tasks", true}, PatternCase{"", "/", false}));

TEST(FaultSet, AppliesARuleOnlyAsOftenAsAskedThenFallsThroughToTheNext) {
  FaultSet set;
  set.Add(Fault{.method = "GET", .path = "/api/v2/info", .times = 2, .status = 503});
  set.Add(Fault{.path = "/api/v2/info", .status = 500});
  // The POST passes over the GET rule without using it up, so both 503 answers are still there for
  // the GETs that follow. The third GET finds that rule's times at 0 and falls to the second rule,
  // whose default of -1 does not run out.
  EXPECT_EQ(set.Take("POST", "/api/v2/info")->status, 500);
  EXPECT_EQ(set.Take("GET", "/api/v2/info")->status, 503);
  EXPECT_EQ(set.Take("GET", "/api/v2/info")->status, 503);
  EXPECT_EQ(set.Take("GET", "/api/v2/info")->status, 500);
  EXPECT_FALSE(set.Take("GET", "/api/v2/routes"));
  set.Clear();
  EXPECT_FALSE(set.Take("GET", "/api/v2/info"));
}

TEST(FaultSet, LetsTheFirstMatchingRequestsThroughWhenAskedToSkipThem) {
  FaultSet set;
  // The first two matching requests take skip from 2 to 0; the third gets the 500 and takes times
  // from 1 to 0, so the last one finds no rule that applies.
  set.Add(Fault{.path = "/api/v2/projects/*/tasks", .times = 1, .skip = 2, .status = 500});
  EXPECT_FALSE(set.Take("GET", "/api/v2/projects/1/tasks"));
  EXPECT_FALSE(set.Take("GET", "/api/v2/info")) << "a request the rule does not match";
  EXPECT_FALSE(set.Take("GET", "/api/v2/projects/1/tasks"));
  EXPECT_EQ(set.Take("GET", "/api/v2/projects/1/tasks")->status, 500);
  EXPECT_FALSE(set.Take("GET", "/api/v2/projects/1/tasks"));
}

}  // namespace
}  // namespace quarn::devserver
