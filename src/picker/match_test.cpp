/*
 * Checks matchTitle and byteToRuneIndexes together: the byte offsets from the first go into the
 * second, and the resulting code point positions are compared. A case with nullopt expects no
 * match, while an empty list expects a match with nothing to highlight. The last test calls
 * byteToRuneIndexes alone, including with offsets matchTitle does not produce.
 */
#include "picker/match.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarn::picker {
namespace {

struct MatchCase {
  const char* name;
  std::string query;
  std::string title;
  std::optional<std::vector<int>> runes;  // highlighted code points, or no match
};

class MatchTitle : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTitle, FindsTheQueryInOrderIgnoringCase) {
  const MatchCase& c = GetParam();
  auto offsets = matchTitle(c.query, c.title);
  // Must stop on a mismatch, because *c.runes below may be read only when it holds a value.
  ASSERT_EQ(offsets.has_value(), c.runes.has_value());
  if (offsets) {
    EXPECT_EQ(byteToRuneIndexes(c.title, *offsets), *c.runes);
  }
}

// In AfterWideCharacters the "f" starts at byte 6, after two characters of three bytes, but is
// code point 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchTitle,
    ::testing::Values(
        MatchCase{"EmptyQueryMatchesAll", "", "Anything", std::vector<int>{}},
        MatchCase{"Scattered", "abc", "aXbXc", std::vector<int>{0, 2, 4}},
        MatchCase{"IgnoresCase", "ABC", "abc", std::vector<int>{0, 1, 2}},
        MatchCase{"IgnoresCaseOfTitle", "api", "Public API", std::vector<int>{7, 8, 9}},
        MatchCase{"OrderMatters", "ba", "abc", std::nullopt},
        MatchCase{"EachTitleCharacterUsedOnce", "aa", "a", std::nullopt},
        MatchCase{"NotASubsequence", "xyz", "Backend", std::nullopt},
        MatchCase{"MultiByteCharacter", "\xC3\xA9", "Caf\xC3\xA9", std::vector<int>{3}},
        MatchCase{"MultiByteIgnoresCase", "\xC3\x89T", "\xC3\xA9t\xC3\xA9", std::vector<int>{0, 1}},
        MatchCase{"AfterWideCharacters", "f",
                  "\xE6\x97\xA5\xE6\x9C\xAC"
                  "f",
                  std::vector<int>{2}},
        MatchCase{"InvalidByteCountsAsOneCharacter", "x", "a\xFFx", std::vector<int>{2}},
        MatchCase{"SpaceIsACharacter", "a b", "a xb", std::vector<int>{0, 1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteToRuneIndexes, ListsOnlyCodePointsWhoseFirstByteIsGiven) {
  // "a", "ñ" (2 bytes), "b": byte 2 is inside "ñ" and names nothing.
  std::string title =
      "a\xC3\xB1"
      "b";
  // Given unsorted on purpose: byte 0 is code point 0 and byte 3 is code point 2, and the result
  // is still ascending.
  EXPECT_EQ(byteToRuneIndexes(title, {3, 0}), (std::vector<int>{0, 2}));
  EXPECT_EQ(byteToRuneIndexes(title, {2}), (std::vector<int>{}));
  EXPECT_EQ(byteToRuneIndexes(title, {1}), (std::vector<int>{1}));
}

}  // namespace
}  // namespace quarn::picker
