/*
 * Exercises the username rules, the reading of a taken-name error, the pet names and the two
 * prompts of the bot user step. The prompt tests feed a ScriptedPrompter one answer per case and
 * collect the printed text in a string stream, so answers, output and results are compared without
 * a terminal. No server or client takes part.
 */
#include "bootstrap/botuser.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "bootstrap/test_prompter.hpp"

namespace quarn::bootstrap {
namespace {

// bot-link-share-x and bot-link-share-7a are valid because the reserved form ends in digits alone;
// "bot-" and "bot-.x" fail because a letter or digit must come right after the prefix.
TEST(BotUsernameTest, PatternAndReservedNames) {
  const std::pair<std::string, int> cases[] = {
      // 0 valid, 1 pattern message, 2 reserved message
      {"bot-my-repo", 0},       {"bot-a", 0},       {"bot-0.x_y", 0}, {"bot-link-share-x", 0},
      {"bot-link-share-7a", 0}, {"bot-", 1},        {"bot-.x", 1},    {"bot-Repo", 1},
      {"bot-my repo", 1},       {"bot-Bot-Foo", 1}, {"robot", 1},     {"bot-link-share-7", 2},
  };
  for (const auto& [name, kind] : cases) {
    auto st = validateBotUsername(name);
    EXPECT_EQ(st.has_value(), kind == 0) << name;
    // A valid name carries no error, so st.error() below may be read only for the refused ones.
    if (kind == 0) continue;
    EXPECT_EQ(st.error().code(), Code::ValidationError);
    const char* want = kind == 1 ? "must start with `bot-`" : "`link-share-N` is reserved";
    EXPECT_NE(st.error().message().find(want), std::string::npos) << st.error().message();
  }
}

TEST(BotUsernameTest, PrefixRule) {
  EXPECT_EQ(normalizeBotUsername("", "bot-repo"), "bot-repo");
  EXPECT_EQ(normalizeBotUsername("foo", "bot-repo"), "bot-foo");
  EXPECT_EQ(normalizeBotUsername("bot-foo", "bot-repo"), "bot-foo");
  // The capital B does not count as the prefix, so another one is put in front.
  EXPECT_EQ(normalizeBotUsername("Bot-Foo", "bot-repo"), "bot-Bot-Foo");
}

TEST(BotUsernameTest, TakenNameIsOnlyAValidationErrorNamingIt) {
  // The capitals show that the message is lowered before the search; the Conflict error has
  // matching text and still fails on its code.
  auto taken = output::New(Code::ValidationError,
                           "POST /user/bots: 400 A user with this USERNAME already exists");
  auto other = output::New(Code::Conflict, "username already exists");
  auto unrelated = output::New(Code::ValidationError, "bad request");
  EXPECT_TRUE(isUsernameTakenErr(&taken));
  EXPECT_FALSE(isUsernameTakenErr(&other));
  EXPECT_FALSE(isUsernameTakenErr(&unrelated));
  EXPECT_FALSE(isUsernameTakenErr(nullptr));
}

TEST(BotUsernameTest, PetnamesAreAdjectiveAndAnimal) {
  EXPECT_TRUE(std::regex_match(suggestPetname(), std::regex("^[a-z]+-[a-z]+$")));
}

TEST(ReplacementNameTest, AnswersBecomeBotNamesAndTheOldNameIsRefused) {
  struct Case {
    std::string answer;
    bool ownedByOther;
    std::string want;  // "*" for the suggestion, "" for the refusal
  };
  // "old" is refused like "bot-old" because the prefix is added before the comparison.
  const Case cases[] = {
      {"  web  ", false, "bot-web"},
      {"bot-web2", true, "bot-web2"},
      {"", false, "*"},
      {"bot-old", false, ""},
      {"old", true, ""},
  };
  for (const auto& c : cases) {
    ScriptedPrompter p({c.answer});
    std::ostringstream w;
    auto got = promptForReplacementName(p, &w, "bot-old", c.ownedByOther);
    std::string told = c.ownedByOther ? "Bot username \"bot-old\" is taken by another user.\n"
                                      : "Pick a different bot username.\n";
    EXPECT_TRUE(w.str().starts_with(told + "Suggestion: bot-")) << w.str();
    // 12 is the length of "Suggestion: "; pop_back then drops the newline, leaving the random name
    // that the prompt must repeat.
    std::string suggestion = w.str().substr(w.str().find("Suggestion: ") + 12);
    suggestion.pop_back();
    EXPECT_EQ(p.prompts.at(0), "New bot username [" + suggestion + "]: ");
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "new bot username must differ from \"bot-old\"");
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want == "*" ? suggestion : c.want);
    }
  }
}

TEST(ConfirmReuseTest, EmptyAndYesReuseEverythingElseDeclines) {
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"Y", true}, {" yes ", true}, {"n", false}, {"sure", false}};
  for (const auto& [answer, want] : cases) {
    ScriptedPrompter p({answer});
    std::ostringstream w;
    auto got = confirmReuse(p, &w, "bot-web");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want) << answer;
    EXPECT_EQ(w.str(), "Bot user \"bot-web\" already exists and is owned by you.\n");
  }
}

}  // namespace
}  // namespace quarn::bootstrap
