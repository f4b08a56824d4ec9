/*
 * Checks the time text in both directions against the same instants, the refusal of malformed
 * text, and a clock that is set by hand.
 */
#include "devserver/clock.hpp"

#include <gtest/gtest.h>

namespace quarn::devserver {
namespace {

using namespace std::chrono;

TEST(TimeText, FormatsUTCWithoutFraction) {
  const Time t = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(FormatTime(t), "2026-01-02T03:04:05Z");
  EXPECT_EQ(FormatTime(sys_days{9999y / 12 / 31}), "9999-12-31T00:00:00Z");
}

TEST(TimeText, ReadsRFC3339WithOffsetsAndFractions) {
  const Time want = sys_days{2026y / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(ParseTime("2026-01-02T03:04:05Z"), want);
  EXPECT_EQ(ParseTime("2026-01-02T04:04:05.123+01:00"), want);
  // The negative offset carries the instant over midnight: 23:04:05 on the 1st plus four hours is
  // 03:04:05 on the 2nd.
  EXPECT_EQ(ParseTime("2026-01-01T23:04:05-04:00"), want);
  EXPECT_EQ(ParseTime("9999-12-31T00:00:00Z"), Time{sys_days{9999y / 12 / 31}});
}

TEST(TimeText, RefusesWhatIsNotRFC3339) {
  // Month 13 and February 30 have the right shape and fail only at the calendar check, after the
  // whole text was read.
  for (const char* bad :
       {"", "2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "2026-02-30T03:04:05Z",
        "2026-01-02T03:04:05Zjunk", "2026-01-02 03:04:05Z", "2026-01-02T03:04:05.Z", "yesterday"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

TEST(Clock, StaysWhereItWasSetAndMovesOnlyWhenAdvanced) {
  Clock c;
  const Time t = sys_days{2026y / 1 / 2};
  c.Set(t);
  EXPECT_EQ(c.Now(), t);
  c.Advance(90s);
  EXPECT_EQ(c.Now(), t + 90s);
}

}  // namespace
}  // namespace quarn::devserver
