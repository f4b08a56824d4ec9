/*
 * Checks FindOccurrences for its answers, against fixed values and a plain find loop, and for its
 * cost, by counting byte comparisons.
 */
#include "base/text_search.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::base {
namespace {

TEST(FindOccurrencesTest, CountsNonOverlappingMatchesFromTheLeft) {
  struct Case {
    std::string text, needle;
    size_t count, first;
  };
  const size_t none = std::string_view::npos;
  // In "aabaabaaab" the matches at 0 and 3 are followed by "aaab": the third a falls back from two
  // matched bytes to one and regains two, so the last match is at 7.
  const Case cases[] = {
      {"aaaaa", "aa", 2, 0},
      {"abababab", "abab", 2, 0},
      {"xabcabd", "abd", 1, 4},
      {"ababcabab", "abab", 2, 0},
      {"aabaabaaab", "aab", 3, 0},
      {"abc", "abcd", 0, none},
      {"abc", "", 0, none},
      {"", "a", 0, none},
      {std::string("a\0b\0b", 5), std::string("\0b", 2), 2, 1},
      {"<p>step 1</p><p>step 1</p>", "<p>step 1</p>", 2, 0},
  };
  for (const auto& c : cases) {
    auto got = FindOccurrences(c.text, c.needle);
    EXPECT_EQ(got.count, c.count) << c.text << " / " << c.needle;
    EXPECT_EQ(got.first, c.first) << c.text << " / " << c.needle;
    // The same answer as repeated std::string_view::find calls.
    size_t want = 0;
    std::string_view t(c.text);
    // An empty needle is found at once and the step by its size is zero, so without this test the
    // loop would not end.
    if (!c.needle.empty()) {
      for (size_t p = t.find(c.needle); p != t.npos; p = t.find(c.needle, p + c.needle.size())) {
        ++want;
      }
    }
    EXPECT_EQ(got.count, want) << c.text << " / " << c.needle;
  }
}

// The inputs that make a naive search quadratic cost at most 2 × (text + needle) byte
// comparisons here.
TEST(FindOccurrencesTest, ComparisonsStayLinearOnTheInputsThatMakeNaiveSearchQuadratic) {
  // For the first two cases the limit is 2 * (4194304 + 102400) = 8593408 comparisons.
  const size_t n = 4 << 20, m = 100 << 10;
  struct Case {
    std::string text, needle;
  };
  const Case cases[] = {
      {std::string(n, 'a'), std::string(m - 1, 'a') + "b"},
      {std::string(n, 'a'), "b" + std::string(m - 1, 'a')},
      {std::string(n, 'a') + std::string(m, 'a'), std::string(m, 'a')},
  };
  for (const auto& c : cases) {
    size_t comparisons = 0;
    // The comparator is passed by value, so it must capture the counter by reference for the count
    // to arrive here.
    auto counting = [&](char a, char b) {
      ++comparisons;
      return a == b;
    };
    FindOccurrences(c.text, c.needle, counting);
    EXPECT_LE(comparisons, 2 * (c.text.size() + c.needle.size()));
  }
}

}  // namespace
}  // namespace quarn::base
