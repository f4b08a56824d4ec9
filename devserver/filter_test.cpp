/*
 * Runs filter texts through ParseFilter in two tables. Accepted filters are applied to the same
 * three tasks and checked by the ids they let through, in task order; refused ones must carry the
 * common message prefix, whatever detail follows it.
 */
#include "devserver/filter.hpp"

#include <gtest/gtest.h>

namespace quarn::devserver {
namespace {

struct FilterCase {
  const char* filter;
  std::vector<int64_t> want;  // ids of the matching tasks
};

class FilterMatches : public ::testing::TestWithParam<FilterCase> {};

// Tasks: id 1 index 1 prio 0 open; id 2 index 2 prio 3 done; id 3 index 3 prio 5 open.
std::vector<Task> tasks() {
  return {Task{.id = 1, .index = 1, .priority = 0},
          Task{.id = 2, .index = 2, .done = true, .priority = 3},
          Task{.id = 3, .index = 3, .priority = 5}};
}

TEST_P(FilterMatches, SelectsTheTasksForWhichEveryComparisonHolds) {
  const auto f = ParseFilter(GetParam().filter);
  // Ends the case on a parse error, since f is dereferenced below.
  ASSERT_TRUE(f) << f.error();
  std::vector<int64_t> got;
  for (const auto& t : tasks()) {
    if (f->Matches(t)) got.push_back(t.id);
  }
  EXPECT_EQ(got, GetParam().want);
}

// The priorities 0, 3 and 5 put one task below 3, one on it and one above, so ">" and ">=" give
// different ids: 3 alone against 2 and 3. "index = -1" is a valid filter that matches no task, not
// an error.
INSTANTIATE_TEST_SUITE_P(
    Expressions, FilterMatches,
    ::testing::Values(FilterCase{"", {1, 2, 3}}, FilterCase{"   ", {1, 2, 3}},
                      FilterCase{"index = 2", {2}}, FilterCase{"index=2", {2}},
                      FilterCase{"index == 3", {3}}, FilterCase{"index != 2", {1, 3}},
                      FilterCase{"done = false", {1, 3}}, FilterCase{"done = true", {2}},
                      FilterCase{"done != true", {1, 3}}, FilterCase{"priority > 3", {3}},
                      FilterCase{"priority >= 3", {2, 3}}, FilterCase{"priority < 3", {1}},
                      FilterCase{"priority <= 3", {1, 2}}, FilterCase{"id = 1", {1}},
                      FilterCase{"done = false && priority >= 3", {3}},
                      FilterCase{"done=false&&index<3", {1}}, FilterCase{"index = -1", {}},
                      FilterCase{"index = +2", {2}}));

class FilterRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(FilterRefuses, WithAMessageNamingTheProblem) {
  const auto f = ParseFilter(GetParam());
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().starts_with("invalid filter: ")) << f.error();
}

// "index = 1 done = true" fails after a complete first comparison, where "&&" is expected, while
// "(index = 1)" fails at once because "(" cannot start a field name. The twenty-digit index does
// not fit in int64_t and must be refused, not cut to some other number.
INSTANTIATE_TEST_SUITE_P(Junk, FilterRefuses,
                         ::testing::Values("title = x", "index", "index =", "index = x",
                                           "index = 99999999999999999999", "done > true",
                                           "done = maybe", "index = 1 &&",
                                           "index = 1 || done = true", "index = 1 done = true",
                                           "= 1", "(index = 1)", "index ~ 1"));

}  // namespace
}  // namespace quarn::devserver
