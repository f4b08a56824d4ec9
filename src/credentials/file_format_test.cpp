/*
 * Checks the credentials file format in both directions: the exact text written, the round trip of
 * awkward values, the reading of files laid out differently, and the failures. The round-trip and
 * parsing tests are parameterised, so a new case is one more line in their tables.
 */
#include "credentials/file_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::credentials {
namespace {

TEST(CredentialsFileFormat, EntriesAreWrittenInKeyOrderDoubleQuoted) {
  // The second entry has an empty token, which must still appear as a key with "" rather than be
  // left out.
  FileSchema schema{{{"https://kv.example", "bot", "tok"}, {"http://b:1", "x", ""}}};
  EXPECT_EQ(*encodeCredentialsFile(schema),
            "credentials:\n"
            "  - server: \"https://kv.example\"\n"
            "    account: \"bot\"\n"
            "    token: \"tok\"\n"
            "  - server: \"http://b:1\"\n"
            "    account: \"x\"\n"
            "    token: \"\"\n");
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, AnyTextReadsBackExactly) {
  const std::string& text = GetParam();
  // The text is tried alone, at the end and at the start of a value, because YAML gives some
  // characters a meaning only in certain places.
  FileSchema schema{{{text, "acct " + text, text + " token"}}};
  auto encoded = encodeCredentialsFile(schema);
  // The assertion ends the test before a failed result could be dereferenced.
  ASSERT_TRUE(encoded) << encoded.error().message();
  auto decoded = parseCredentialsFile(*encoded);
  ASSERT_TRUE(decoded) << decoded.error().message() << "\n" << *encoded;
  EXPECT_EQ(decoded->Credentials, schema.Credentials) << *encoded;
}

// Unquoted, many of these would be read as null, a comment, a list or an alias, or would not
// parse. The string with a NUL needs its length of 8 (3 + 1 + 4), or it would end at the NUL. The
// byte order mark is split from "bom" because the b would otherwise be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Tricky, RoundTrip,
    ::testing::Values("", "plain", "a: b", "#not a comment", "- dash", "'single'", "\"double\"",
                      "back\\slash", "tab\there", "line\nbreak", "cr\rlf", "  spaced  ", "null",
                      "~", "true", "0x1F", "012", "1e3", "{flow}", "[seq]", "*alias", "&anchor",
                      "!tag", "|", ">", "%directive", "@at", "`tick", "...", "---", "ütf-8 ✓",
                      "emoji 🙂", std::string("nul\0byte", 8), "\x01\x1f\x7f", "\xc2\x85",
                      "\xe2\x80\xa8\xe2\x80\xa9",
                      "\xef\xbb\xbf"
                      "bom",
                      "\xef\xbf\xbe", "https://user@host:8443/p?q=1&r=2#frag"));

// The name becomes the suffix of the test's name, so it must be unique and hold only characters
// GoogleTest accepts there.
struct ParseCase {
  const char* name;
  std::string text;
  std::vector<FileEntry> want;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsWhatPeopleAndOtherWritersLeave) {
  auto parsed = parseCredentialsFile(GetParam().text);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->Credentials, GetParam().want);
}

// Fields that a file leaves out are expected as empty strings, and 0123 must keep its leading zero
// instead of being read as a number.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(
        ParseCase{"Empty", "", {}}, ParseCase{"OnlyAComment", "# nothing yet\n", {}},
        ParseCase{"NullList", "credentials:\n", {}},
        ParseCase{"EmptyFlowList", "credentials: []\n", {}},
        ParseCase{"PlainScalarsKeptAsTyped",
                  "credentials:\n- server: https://kv.example\n  account: bot\n  token: 0123\n",
                  {{"https://kv.example", "bot", "0123"}}},
        ParseCase{"UnknownKeysIgnored",
                  "version: 2\ncredentials:\n  - token: t\n    note: hi\n    server: s\n",
                  {{"s", "", "t"}}},
        ParseCase{"SingleQuoted", "credentials:\n  - token: 'it''s'\n", {{"", "", "it's"}}},
        // Escapes for the next-line and no-break-space characters, as other writers use them.
        ParseCase{"NextLineAndNoBreakSpaceEscapes",
                  "credentials:\n  - token: \"a\\Nb\\_c\"\n",
                  {{"", "", "a\u0085b\u00a0c"}}}),
    [](const auto& info) { return info.param.name; });

TEST(CredentialsFileFormat, WrongKindsFailNamingTheLine) {
  // In turn: a list at the top level, text in place of the list, text in place of an entry, a list
  // in place of a token, and a bracket that is never closed.
  for (const char* text : {"- a\n- b\n", "credentials: text\n", "credentials:\n  - just text\n",
                           "credentials:\n  - token: [a, b]\n", "credentials: [\n"}) {
    auto parsed = parseCredentialsFile(text);
    EXPECT_FALSE(parsed) << text;
  }
  auto parsed = parseCredentialsFile("credentials:\n  - server: s\n    token:\n      a: b\n");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().message().find("line 4"), std::string::npos) << parsed.error().message();
}

TEST(CredentialsFileFormat, InvalidUtf8CannotBeWrittenAndIsNotQuoted) {
  // The byte 0xFF cannot occur in UTF-8, so this token is refused.
  auto encoded = encodeCredentialsFile(FileSchema{{{"s", "a", "sec\xffret"}}});
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message().find("sec"), std::string::npos);
}

}  // namespace
}  // namespace quarn::credentials
