#include "base/strings.hpp"

#include <gtest/gtest.h>

namespace quarn::base {
namespace {

TEST(QuoteTest, EscapesLikeGoQuoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"Closed", R"("Closed")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\n", R"("tab\tnl\n")"},
      {"\x01", R"("\x01")"},
      {"\xff", R"("\xff")"},
      {"Ünïcode — ok", "\"Ünïcode — ok\""},
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Quote(in), want) << in;
}

// Given server text with terminal controls (an OSC that retitles the window, a C1 CSI, a
// line break, an invalid byte), each should be drawn as one U+FFFD and the rest kept.
TEST(TerminalSafeTest, DrawsEveryControlAndInvalidByteAsAReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"Kolvano 1.0", "Kolvano 1.0"},
      {"v\x1b]0;pwned\x07", "v\uFFFD]0;pwned\uFFFD"},
      {"a\nb\rc\x7f", "a\uFFFDb\uFFFDc\uFFFD"},
      {"\xC2\x9B"
       "2J\xC2\x9D",
       "\uFFFD"
       "2J\uFFFD"},
      {"\xff\xC2", "\uFFFD\uFFFD"},
      {"Ünïcode — \uFFFD ok", "Ünïcode — \uFFFD ok"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TerminalSafe(in), want) << in;
}

TEST(TrimSpaceTest, RemovesAsciiAndUnicodeSpaceOnly) {
  EXPECT_EQ(TrimSpace("  PROJ-7 \t\r\n"), "PROJ-7");
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(TrimSpace("   "), "");
}

TEST(ParseInt64Test, AcceptsSignedDecimalInRangeOnly) {
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"7x", std::nullopt},
      {" 7", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    int64_t got = 0;
    bool ok = ParseInt64(in, got);
    EXPECT_EQ(ok, want.has_value()) << in;
    if (ok && want) {
      EXPECT_EQ(got, *want) << in;
    }
  }
}

TEST(CaseTest, LowerAndFoldCoverNonAsciiLetters) {
  EXPECT_EQ(UnicodeLower("ÜNÏCODE Straße ΣΑΣ Привет"), "ünïcode straße σασ привет");
  EXPECT_TRUE(EqualFold("proj", "PROJ"));
  EXPECT_TRUE(EqualFold("ÄBC", "äbc"));
  EXPECT_FALSE(EqualFold("proj", "proj1"));
}

}  // namespace
}  // namespace quarn::base
