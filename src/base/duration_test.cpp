/*
 * Checks parsing and formatting against tables of text and value, including both signs, both ends
 * of the unit range and the two-byte micro sign.
 */
#include "base/duration.hpp"

#include <gtest/gtest.h>

namespace quarn::base {
namespace {

using namespace std::chrono_literals;

TEST(DurationTest, ParsesUnitsSignsAndFractions) {
  const std::pair<std::string, Duration> cases[] = {
      {"45s", 45s},     {"1m30s", 90s}, {"1.5s", 1500ms}, {"2h", 2h},
      {"-1m", -1min},   {"+5ms", 5ms},  {"1us", 1us},     {"1\xC2\xB5s", 1us},
      {"100ns", 100ns}, {".5s", 500ms}, {"0", 0s},        {"1h2m3.5s", 3723500ms},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDuration(text);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(DurationTest, RefusesBareNumbersAndJunk) {
  // The entries fail at different steps: "30" and "1s30" lack a unit, "s" lacks a number, "1x" has
  // an unknown unit, "1.s." ends in a dot without digits, and "9999999999999h" exceeds the
  // nanosecond range.
  for (std::string text : {"30", "", "s", "1x", "1.s.", "-", "9999999999999h", "1s30"}) {
    EXPECT_FALSE(ParseDuration(text)) << text;
  }
}

TEST(DurationTest, FormatsCanonically) {
  const std::pair<Duration, std::string> cases[] = {
      {0s, "0s"},       {30s, "30s"},     {90s, "1m30s"},           {1h, "1h0m0s"},
      {2min, "2m0s"},   {500ms, "500ms"}, {1500ns, "1.5\xC2\xB5s"}, {1ns, "1ns"},
      {1500ms, "1.5s"}, {-90s, "-1m30s"}, {5min, "5m0s"},           {3723500ms, "1h2m3.5s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want);
}

}  // namespace
}  // namespace quarn::base
