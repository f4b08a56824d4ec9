/*
 * Checks both readers of task references against tables of inputs, covering the number they return
 * or the exact text of the refusal. Each row carries its own project identifier, because the same
 * reference can be read or refused depending on it. The messages are compared whole, so rewording
 * one in the parser means changing its row here.
 */
#include "commands/task_ref.hpp"

#include <gtest/gtest.h>

namespace quarn::commands {
namespace {

TEST(ParseTaskRefTest, ReadsEveryFormOfTheNumber) {
  // "MY-APP-4" is split at its last dash, into "MY-APP" and "4". "-3" parses as a whole number
  // before any dash is looked for, so it yields -3 and not a prefix error.
  const struct {
    std::string_view raw, identifier;
    int64_t want;
  } cases[] = {
      {"12", "WEB", 12}, {" #12\n", "WEB", 12},     {"WEB-12", "WEB", 12}, {"web-7", "WEB", 7},
      {"ANY-3", "", 3},  {"MY-APP-4", "MY-APP", 4}, {"-3", "WEB", -3},
  };
  for (const auto& c : cases) {
    auto got = parseTaskRef(c.raw, c.identifier);
    ASSERT_TRUE(got) << c.raw << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.raw;
  }
}

TEST(ParseTaskRefTest, RefusesWithTheMessageOfEachFault) {
  // "WEB-" has nothing after its dash, so it falls through to the general message with no cause,
  // while "WEB-x1" fails on its number and carries one.
  const struct {
    std::string_view raw, identifier, message, cause;
  } cases[] = {
      {"  ", "WEB", "empty task ID", ""},
      {"#x", "WEB", "invalid task ID \"#x\"", "parsing \"x\": invalid syntax"},
      {"WEB-", "WEB", "invalid task ID \"WEB-\" (expected PROJ-NN, #NN, or NN)", ""},
      {"OTHER-1", "WEB",
       "task \"OTHER-1\" has identifier \"OTHER\", but this repo's .quarn.yml uses \"WEB\"", ""},
      {"WEB-x1", "WEB", "invalid task ID \"WEB-x1\"", "parsing \"x1\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = parseTaskRef(c.raw, c.identifier);
    ASSERT_FALSE(got) << c.raw;
    EXPECT_EQ(got.error().code(), output::Code::ValidationError) << c.raw;
    EXPECT_EQ(got.error().message(), c.message) << c.raw;
    // A missing cause is compared as an empty string, which is what the rows without one hold.
    const Error* cause = got.error().cause();
    EXPECT_EQ(cause ? cause->message() : "", c.cause) << c.raw;
  }
}

// Given references from commit messages, which may name tasks of other trackers, a prefix
// should count only when it is the configured identifier; everything parseTaskRef reads
// otherwise should read the same.
TEST(ParseCommitTaskRefTest, APrefixCountsOnlyWhenItIsTheConfiguredIdentifier) {
  // "GH-x" is refused for its identifier although "x" is no number either: the prefix is checked
  // first.
  const struct {
    std::string_view raw, identifier;
    int64_t want;  // 0: refused with message
    std::string_view message;
  } cases[] = {
      {"12", "", 12, ""},
      {"#12", "", 12, ""},
      {"WEB-12", "WEB", 12, ""},
      {"web-12", "WEB", 12, ""},
      {"LINUX-37", "", 0,
       "task \"LINUX-37\" has identifier \"LINUX\", but this repo's .quarn.yml has no "
       "project_identifier — refer to this project's tasks as #NN or NN"},
      {"GH-x", "", 0,
       "task \"GH-x\" has identifier \"GH\", but this repo's .quarn.yml has no "
       "project_identifier — refer to this project's tasks as #NN or NN"},
      {"LINUX-37", "WEB", 0,
       "task \"LINUX-37\" has identifier \"LINUX\", but this repo's .quarn.yml uses \"WEB\""},
      {"x", "", 0, "invalid task ID \"x\" (expected PROJ-NN, #NN, or NN)"},
  };
  for (const auto& c : cases) {
    auto got = parseCommitTaskRef(c.raw, c.identifier);
    if (c.want != 0) {
      ASSERT_TRUE(got) << c.raw << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.raw;
      continue;
    }
    ASSERT_FALSE(got) << c.raw;
    EXPECT_EQ(got.error().code(), output::Code::ValidationError) << c.raw;
    EXPECT_EQ(got.error().message(), c.message) << c.raw;
  }
  // The other commands still take any prefix when no identifier is configured.
  EXPECT_EQ(parseTaskRef("LINUX-37", "").value_or(0), 37);
}

}  // namespace
}  // namespace quarn::commands
