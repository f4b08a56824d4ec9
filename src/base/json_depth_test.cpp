/*
 * Checks the nesting limit at its edge, the scanner's handling of quotes and escapes, and that the
 * parser's entry point applies the limit.
 */
#include "base/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json_decode.hpp"

namespace quarn::base {
namespace {

// An opener may hold several brackets: 256 repeats of {"a":[ make 512 levels, and 257 make 514.
std::string nested(int levels, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonDepthTest, AllowsTheLimitAndRefusesOneLevelMore) {
  EXPECT_TRUE(CheckJsonDepth(nested(512)));
  EXPECT_TRUE(CheckJsonDepth(nested(256, "{\"a\":[", "]}")));
  auto deep = CheckJsonDepth(nested(513));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "invalid JSON: nested deeper than 512 levels");
  EXPECT_FALSE(CheckJsonDepth(nested(257, "{\"a\":[", "]}")));
}

TEST(JsonDepthTest, BracketsInsideStringsAreText) {
  // The second text has an escaped quote, so its string goes on over the braces; in the third an
  // escaped backslash lets the string end, and the brackets sit in a second string.
  const std::string cases[] = {
      "[\"" + std::string(1000, '[') + "\"]",
      "[\"\\\"" + std::string(1000, '{') + "\"]",
      "[\"\\\\\",\"" + std::string(1000, '[') + "\"]",
  };
  for (const auto& text : cases) EXPECT_TRUE(CheckJsonDepth(text)) << text;
  // An escaped backslash ends before the quote, so the brackets after it count.
  EXPECT_FALSE(CheckJsonDepth("[\"\\\\\"" + std::string(1000, '[')));
}

TEST(JsonDepthTest, EveryNlohmannParseOfServerTextIsBounded) {
  // A body of nothing but "[" fails before any tree is built.
  auto doc = ParseJson(std::string(32 << 20, '['));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "invalid JSON: nested deeper than 512 levels");
  EXPECT_TRUE(ParseJson(nested(512)));
}

}  // namespace
}  // namespace quarn::base
