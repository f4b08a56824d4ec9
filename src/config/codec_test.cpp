/*
 * Pins down the text format of the configuration in both directions. One full record and its exact
 * text serve as the shared reference for encoding and decoding. Further tests send awkward strings
 * through a round trip, read a file laid out by hand, and check that empty input gives a zero
 * record. The last one goes through malformed inputs and compares error messages, exactly where
 * the codec words them itself.
 */
#include "config/codec.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quarn::config {
namespace {

using namespace std::chrono_literals;

// Sets every optional key to something non-empty, so that Encode leaves none out; kFullText must
// be changed along with it.
Config fullRecord() {
  Config cfg;
  cfg.Server = "https://kolvano.example/api";
  cfg.ProjectID = 42;
  cfg.ProjectIdentifier = "PROJ";
  cfg.ViewID = 7;
  cfg.Buckets = {11, 12, 13, 14, 15};
  cfg.Bot = {"bot-my-repo", 99};
  cfg.FrontendURL = "https://kolvano.example/";
  cfg.HTTPTimeout = 90s;
  return cfg;
}

// The 90s timeout appears in its canonical form, 1m30s.
constexpr const char* kFullText =
    "server: https://kolvano.example/api\n"
    "project_id: 42\n"
    "project_identifier: PROJ\n"
    "view_id: 7\n"
    "buckets:\n"
    "    todo: 11\n"
    "    in_progress: 12\n"
    "    in_review: 13\n"
    "    done: 14\n"
    "    scrapped: 15\n"
    "bot:\n"
    "    username: bot-my-repo\n"
    "    user_id: 99\n"
    "frontend_url: https://kolvano.example/\n"
    "http_timeout: 1m30s\n";

TEST(Encode, FullRecordExactBytes) { EXPECT_EQ(Encode(fullRecord()), kFullText); }

// Empty server and username are still written, as quoted empty strings; project_identifier,
// frontend_url and http_timeout disappear.
TEST(Encode, MinimalRecordOmitsEmptyOptionalKeys) {
  Config cfg;
  EXPECT_EQ(Encode(cfg),
            "server: \"\"\n"
            "project_id: 0\n"
            "view_id: 0\n"
            "buckets:\n"
            "    todo: 0\n"
            "    in_progress: 0\n"
            "    in_review: 0\n"
            "    done: 0\n"
            "    scrapped: 0\n"
            "bot:\n"
            "    username: \"\"\n"
            "    user_id: 0\n");
}

TEST(Decode, ReadsWhatEncodeWrites) {
  auto cfg = Decode(kFullText);
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(*cfg, fullRecord());
  EXPECT_EQ(Encode(*cfg), kFullText);
}

TEST(Decode, TrickyTextsSurviveTheRoundTrip) {
  Config cfg = fullRecord();
  // Texts that plain YAML would read as something else or cut short: "null" as no value, "x #y" as
  // x followed by a comment, " padded " without its spaces.
  for (const char* text : {"", "yes", "123", " padded ", "a: b", "x #y", "line\nbreak", "\"q\"",
                           "ünï", "2026-01-02", "null", "- dash", "@me", "-5s"}) {
    // Values that are no URL or plain name are fine here, since Decode does not apply those rules;
    // Load checks them afterwards.
    cfg.Server = text;
    cfg.ProjectIdentifier = text;
    cfg.Bot.Username = text;
    cfg.FrontendURL = text;
    std::string once = Encode(cfg);
    auto back = Decode(once);
    ASSERT_TRUE(back) << once << back.error().message();
    EXPECT_EQ(*back, cfg) << once;
    // Encoding the decoded record again must give the same bytes, so loading and saving does not
    // alter the file.
    EXPECT_EQ(Encode(*back), once);
  }
}

TEST(Decode, NextLineAndNoBreakSpaceEscapesReadAsTheirCharacters) {
  // The doubled backslashes put the YAML escapes \N and \_ into the text, which stand for U+0085
  // and U+00A0.
  auto cfg = Decode("server: \"a\\Nb\\_c\"\n");
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->Server, "a\u0085b\u00a0c");
  auto back = Decode(Encode(*cfg));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Server, cfg->Server);
}

TEST(Decode, HandEditedFileWithUnknownKeysAndOtherLayout) {
  auto cfg = Decode(
      "# written by hand\n"
      "server: 'https://k.example'\n"
      "extra: [1, 2]\n"
      "project_id: 0x10\n"
      "buckets: {todo: 1, done: 4, flavour: odd}\n"
      "bot:\n"
      "  username: \"bot-x\"\n"
      "http_timeout: 45s\n");
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->Server, "https://k.example");
  // Hexadecimal 0x10 is 16.
  EXPECT_EQ(cfg->ProjectID, 16);
  EXPECT_EQ(cfg->Buckets, (Buckets{1, 0, 0, 4, 0}));
  EXPECT_EQ(cfg->Bot.Username, "bot-x");
  EXPECT_EQ(cfg->HTTPTimeout, 45s);
  // Unknown keys are not kept in the record, so encoding it again drops them.
  EXPECT_EQ(Encode(*cfg).find("extra"), std::string::npos);
}

TEST(Decode, EmptyDocumentAndNullsGiveZeroRecord) {
  // No text at all, only a comment, and keys whose values are null in three spellings: left blank,
  // ~ and null.
  for (const char* text : {"", "# nothing\n", "server:\nbuckets:\nbot: ~\nhttp_timeout: null\n"}) {
    auto cfg = Decode(text);
    ASSERT_TRUE(cfg) << text << cfg.error().message();
    EXPECT_EQ(*cfg, Config{}) << text;
  }
}

TEST(Decode, WrongKindsAndBadSyntaxFail) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A null message marks a syntax error worded by yaml-cpp, where only the "yaml: " prefix is
  // compared.
  for (const Case& c : {
           Case{"project_id: abc\n", "line 1: cannot unmarshal !!str into int64"},
           Case{"project_id: \"12\"\n", "line 1: cannot unmarshal !!str into int64"},
           Case{"view_id: 1.5\n", "line 1: cannot unmarshal !!float into int64"},
           Case{"view_id: 99999999999999999999\n", "line 1: cannot unmarshal !!int into int64"},
           Case{"server: [a]\n", "line 1: cannot unmarshal !!seq into string"},
           Case{"buckets: 5\n", "line 1: cannot unmarshal !!int into buckets"},
           Case{"bot:\n    user_id: true\n", "line 2: cannot unmarshal !!bool into int64"},
           Case{"just text\n", "line 1: cannot unmarshal !!str into config"},
           Case{"http_timeout: 30\n",
                "line 1: http_timeout is not a duration such as \"30s\" or \"2m\""},
           Case{"http_timeout: soon\n",
                "line 1: http_timeout is not a duration such as \"30s\" or \"2m\""},
           Case{"server: [unclosed\n", nullptr},
           Case{"a: b\n  c: d\n", nullptr},
           // Not UTF-8: the stray byte would not survive the next save.
           Case{"server: x\nbot:\n    username: b\xb5t\n", "yaml: line 3: invalid UTF-8 text"},
       }) {
    SCOPED_TRACE(c.text);
    auto cfg = Decode(c.text);
    ASSERT_FALSE(cfg);
    if (c.message != nullptr) {
      EXPECT_EQ(cfg.error().message(), c.message);
    } else {
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix.
      EXPECT_EQ(cfg.error().message().rfind("yaml: ", 0), 0u) << cfg.error().message();
    }
  }
}

}  // namespace
}  // namespace quarn::config
