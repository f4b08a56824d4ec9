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

// Given user text with characters a reader cannot see or that change how the rest reads, each
// should be escaped wherever it lies in Unicode, and every letter, mark, number, punctuation
// mark and symbol shown as it is.
TEST(QuoteTest, ShowsExactlyLettersMarksNumbersPunctuationSymbolsAndTheSpace) {
  struct Case {
    std::string in;
    std::string want;
    bool printable;  // IsPrintable(in)
  };
  const Case cases[] = {
      {"caf\u00e9 \u65e5\u672c", "\"caf\u00e9 \u65e5\u672c\"", true},  // letters
      {"e\u0301 \u0915\u093f", "\"e\u0301 \u0915\u093f\"", true},      // combining marks
      {"\U0001F600\u2603\u20AC", "\"\U0001F600\u2603\u20AC\"", true},  // symbols
      {"\u00BD\u0663\U0001D7D8", "\"\u00BD\u0663\U0001D7D8\"", true},  // numbers
      {"\u00BF\u3001\u2014", "\"\u00BF\u3001\u2014\"", true},          // punctuation
      {"\U00020000\uAC00\uFFFD", "\"\U00020000\uAC00\uFFFD\"", true},  // in First/Last blocks
      {"a\"b\\c", R"("a\"b\\c")", true},
      {"x\U0010FFFFy", R"("x\U0010ffffy")", false},  // noncharacter in a private use plane
      {"\U000E0001", R"("\U000e0001")", false},      // format (language tag)
      {"a\u3000b", R"("a\u3000b")", false},          // ideographic space, a separator
      {"\u00A0", R"("\u00a0")", false},              // no-break space
      {"\xCD\xB8", R"("\u0378")", false},            // unassigned
      {"\uFDD0", R"("\ufdd0")", false},              // noncharacter
      {"zero\u200Bwidth", R"("zero\u200bwidth")", false},
      {"\u202Egnp.exe", R"("\u202egnp.exe")", false},        // right-to-left override
      {"\u00AD", R"("\u00ad")", false},                      // soft hyphen
      {"\uE000\U000F0000", R"("\ue000\U000f0000")", false},  // private use
      {"\xED\xA0\x80", R"("\xed\xa0\x80")", false},          // an encoded surrogate is invalid
      {"\x7F\xC2\x85", R"("\x7f\u0085")", false},            // DEL and a C1 control
      {"tab\t", R"("tab\t")", false},
      {"\xff", R"("\xff")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << c.in;
    EXPECT_EQ(IsPrintable(c.in), c.printable) << c.in;
  }
  // The show command's example: each escape on its own.
  EXPECT_EQ(Quote("#\U0010FFFF\U000E0001x"), R"("#\U0010ffff\U000e0001x")");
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
