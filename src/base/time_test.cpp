/*
 * Exercises the time code mainly through text: what is parsed must print back the same, compare by
 * instant and be refused when malformed. The HTTP date forms are checked by printing their result
 * as RFC 3339.
 */
#include "base/time.hpp"

#include <gtest/gtest.h>

namespace quarn::base {
namespace {

TEST(TimeTest, ZeroValueIsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
}

TEST(TimeTest, RoundTripsWithMinimalFractionAndOwnOffset) {
  // The negative offset with minutes, the nine-digit fraction and the leap day each take a
  // separate path through parsing and printing.
  const std::string cases[] = {
      "2026-01-02T03:04:05Z",      "2026-01-02T03:04:05.5Z", "2026-01-02T03:04:05.123456789+02:00",
      "1999-12-31T23:59:59-07:30", "9999-12-31T00:00:00Z",   "2024-02-29T12:00:00Z",
  };
  for (const auto& text : cases) {
    auto t = ParseRFC3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().message();
    EXPECT_EQ(FormatRFC3339(*t), text);
  }
  EXPECT_EQ(FormatRFC3339(*ParseRFC3339("2026-01-02T03:04:05.500000Z")), "2026-01-02T03:04:05.5Z");
}

TEST(TimeTest, ComparesInstantsAcrossOffsets) {
  // Taking 3600 seconds off the first gives 02:04:05 UTC, the same instant as the second; equality
  // ignores the differing offsets.
  auto a = *ParseRFC3339("2026-01-02T03:04:05+01:00");
  auto b = *ParseRFC3339("2026-01-02T02:04:05Z");
  EXPECT_EQ(a, b);
  EXPECT_LT(*ParseRFC3339("2026-01-02T02:04:04Z"), a);
}

TEST(TimeTest, RejectsMalformedText) {
  // The failures come from different steps: the third text lacks a zone, 2023 has no 29 February,
  // ".Z" has an empty fraction, and "junk" is left over after a complete time.
  const std::string cases[] = {"",
                               "2026-01-02",
                               "2026-01-02T03:04:05",
                               "2026-13-02T03:04:05Z",
                               "2023-02-29T00:00:00Z",
                               "2026-01-02T03:04:05.Z",
                               "2026-01-02T03:04:05Zjunk",
                               "2026-01-02 03:04:05Z"};
  for (const auto& text : cases) EXPECT_FALSE(ParseRFC3339(text)) << text;
}

TEST(HTTPDateTest, ReadsTheThreeForms) {
  const std::string forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                               "Sun Nov  6 08:49:37 1994"};
  for (const auto& text : forms) {
    Time t;
    ASSERT_TRUE(ParseHTTPDate(text, t)) << text;
    EXPECT_EQ(FormatRFC3339(t), "1994-11-06T08:49:37Z") << text;
  }
  Time t;
  EXPECT_FALSE(ParseHTTPDate("soon", t));
  // The layout fits here, and it is the day count of November that makes build refuse it.
  EXPECT_FALSE(ParseHTTPDate("Sun, 32 Nov 1994 08:49:37 GMT", t));
}

}  // namespace
}  // namespace quarn::base
