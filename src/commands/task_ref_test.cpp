#include "commands/task_ref.hpp"

#include <gtest/gtest.h>

namespace quarn::commands {
namespace {

TEST(ParseTaskRefTest, ReadsEveryFormOfTheNumber) {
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
    const Error* cause = got.error().cause();
    EXPECT_EQ(cause ? cause->message() : "", c.cause) << c.raw;
  }
}

}  // namespace
}  // namespace quarn::commands
