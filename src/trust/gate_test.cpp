#include "trust/gate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth/prompter.hpp"
#include "credentials/test_support.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::trust {
namespace {

using credentials::testing::ScopedEnv;
using credentials::testing::ScopedPasswdHome;
using fsutil::testing::ReadAll;
using fsutil::testing::TempDir;
using fsutil::testing::WriteAll;

constexpr const char* kServer = "https://kv.example";
constexpr const char* kOrigin = "https://kv.example:443";
constexpr const char* kRefusal =
    "server https://kv.example:443 is not trusted — run any quarn command in a terminal to "
    "confirm it, or set QUARN_SERVER to it";

// A temporary home directory and no QUARN_SERVER, put back afterwards.
class GateTest : public ::testing::Test {
 protected:
  std::string trustFile() const { return dir_ / ".config/quarn/trusted.json"; }
  bool trustFileExists() const { return std::filesystem::exists(trustFile()); }

  // A prompter answering with the given lines and remembering the prompts.
  Prompter answering(std::vector<std::string> answers) {
    return [this, answers = std::move(answers),
            next = size_t{0}](std::string_view prompt) mutable -> output::Result<std::string> {
      prompts_.emplace_back(prompt);
      if (next >= answers.size()) ADD_FAILURE() << "asked more often than expected";
      return next < answers.size() ? answers[next++] : std::string();
    };
  }
  static Prompter neverAsked() {
    return [](std::string_view) -> output::Result<std::string> {
      ADD_FAILURE() << "the gate asked";
      return std::string("y");
    };
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.path()};
  ScopedEnv server_{"QUARN_SERVER", std::nullopt};
  std::vector<std::string> prompts_;
};

void expectRefusal(const output::Status& st) {
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), Code::AuthError);
  EXPECT_EQ(st.error().message(), kRefusal);
  EXPECT_TRUE(st.error().Is(ErrUntrusted));
}

TEST_F(GateTest, WithoutAPrompterAnUnknownOriginIsRefusedAndNothingWritten) {
  expectRefusal(Default().Check(kServer));
  EXPECT_FALSE(trustFileExists());
}

TEST_F(GateTest, QuestionNamesTheOrigin) {
  expectRefusal(Default(answering({"n"})).Check(kServer + std::string("/api/v2")));
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0],
            "quarn has not been told to trust https://kv.example:443.\nIt will send your "
            "credentials and API requests there. Trust it? [y/N]: ");
}

class Answers : public GateTest,
                public ::testing::WithParamInterface<std::pair<std::string, bool>> {};

TEST_P(Answers, OnlyYesTrustsAndIsRemembered) {
  auto [answer, trusts] = GetParam();
  auto checked = Default(answering({answer})).Check(kServer);
  if (!trusts) {
    expectRefusal(checked);
    EXPECT_FALSE(trustFileExists());
    return;
  }
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(ReadAll(trustFile()), "{\n  \"origins\": [\n    \"https://kv.example:443\"\n  ]\n}");
  EXPECT_TRUE(Default(neverAsked()).Check("HTTPS://KV.example:443/"));
  EXPECT_TRUE(Default().Check(kServer));
}

INSTANTIATE_TEST_SUITE_P(Table, Answers,
                         ::testing::Values(std::pair{"Y", true}, std::pair{" yes ", true},
                                           std::pair{"YES", true}, std::pair{"n", false},
                                           std::pair{"no", false}, std::pair{"", false},
                                           std::pair{"yep", false}, std::pair{"y es", false}));

TEST_F(GateTest, EndOfInputOnTheTerminalPrompterIsARefusal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  std::FILE* err = std::tmpfile();
  auth::StdPrompter prompter(fds[0], err);
  expectRefusal(Default(PrompterOf(prompter)).Check(kServer));
  std::fclose(err);
  close(fds[0]);
  EXPECT_FALSE(trustFileExists());
}

TEST_F(GateTest, TerminalPrompterAnswerIsHeard) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y\r\n", 3), 3);
  std::FILE* err = std::tmpfile();
  auth::StdPrompter prompter(fds[0], err);
  EXPECT_TRUE(Default(PrompterOf(prompter)).Check(kServer));
  std::fclose(err);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(trustFileExists());
}

TEST_F(GateTest, UnreadableAnswerIsUnknown) {
  Prompter broken = [](std::string_view) -> output::Result<std::string> {
    return Fail(output::Error("input/output error"));
  };
  auto checked = Default(broken).Check(kServer);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code(), Code::Unknown);
  EXPECT_EQ(checked.error().message(), "read trust confirmation: input/output error");
}

class ServerVariable : public GateTest,
                       public ::testing::WithParamInterface<std::pair<std::string, bool>> {};

TEST_P(ServerVariable, SameOriginInAnyFormPassesForThisProcessOnly) {
  auto [value, passes] = GetParam();
  ScopedEnv server("QUARN_SERVER", value);
  auto checked = Default().Check(kServer);
  if (passes) {
    EXPECT_TRUE(checked) << checked.error().message();
  } else {
    expectRefusal(checked);
  }
  EXPECT_FALSE(trustFileExists());
}

INSTANTIATE_TEST_SUITE_P(Table, ServerVariable,
                         ::testing::Values(std::pair{"HTTPS://kv.example", true},
                                           std::pair{"https://kv.example:443", true},
                                           std::pair{"https://KV.example/some/path?q=1", true},
                                           std::pair{"http://kv.example", false},
                                           std::pair{"https://kv.example:8443", false},
                                           std::pair{"https://other.example", false},
                                           std::pair{"https://u@kv.example", false},
                                           std::pair{"", false}));

TEST_F(GateTest, ServerWithUserInfoIsAValidationError) {
  for (auto check : {&Gate::Check, &Gate::Record}) {
    auto st = (Default(neverAsked()).*check)("https://bot:secret@kv.example");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code(), Code::ValidationError);
    EXPECT_EQ(st.error().message(),
              "invalid server \"https://bot:secret@kv.example\": server URL must not contain "
              "user info");
    ASSERT_NE(st.error().cause(), nullptr);
    EXPECT_EQ(st.error().cause()->message(), "server URL must not contain user info");
  }
}

TEST_F(GateTest, RecordTrustsWithoutAskingAndOnlyOnce) {
  ASSERT_TRUE(Default(neverAsked()).Record("http://127.0.0.1:3456/"));
  const std::string first = ReadAll(trustFile());
  ASSERT_TRUE(Default().Record("HTTP://127.0.0.1:3456"));
  EXPECT_EQ(ReadAll(trustFile()), first);
  EXPECT_EQ(first, "{\n  \"origins\": [\n    \"http://127.0.0.1:3456\"\n  ]\n}");
  EXPECT_TRUE(Default().Check("http://127.0.0.1:3456"));
}

TEST_F(GateTest, UnreadableTrustFileIsUnknown) {
  ASSERT_TRUE(fsutil::MkdirAll(dir_ / ".config/quarn", 0700));
  WriteAll(trustFile(), "not json", 0600);
  auto checked = Default(neverAsked()).Check(kServer);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code(), Code::Unknown);
  EXPECT_EQ(checked.error().message().rfind("read trust store: parse " + trustFile() + ": ", 0), 0u)
      << checked.error().message();
}

TEST_F(GateTest, WithoutAHomeNothingIsTrustedAndAgreementCannotBeKept) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedPasswdHome passwd("");
  expectRefusal(Default().Check(kServer));
  auto checked = Default(answering({"y"})).Check(kServer);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().code(), Code::Unknown);
  EXPECT_EQ(checked.error().message(),
            "record trust for https://kv.example:443: no trust store path: no home directory");
}

}  // namespace
}  // namespace quarn::trust
