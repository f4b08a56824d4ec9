/*
 * Checks the chain's rules for reading, writing and falling back, then the environment backend and
 * the default order. The two table-driven suites build a chain of fakes from scripted answers,
 * make one call, and compare the result, the error text and how often each fake was asked. The
 * other tests cover error causes and the real backends. ChainStderr and the environment are
 * process-wide, so tests that change them do it through scoped helpers.
 */
#include "credentials/store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "credentials/env.hpp"
#include "credentials/file.hpp"
#include "credentials/keyring.hpp"
#include "credentials/test_support.hpp"

namespace quarn::credentials {
namespace {

using testing::ChainStderrCapture;
using testing::ScopedEnv;

// What a fake backend answers: a token, not found, read-only, or a failure with this text.
struct Answer {
  // For Set and CheckWritable, Token simply means success and the text is ignored.
  enum Kind { Token, NotFound, ReadOnly, Fails } kind;
  std::string text;
};
Answer token(std::string t) { return {Answer::Token, std::move(t)}; }
Answer notFound() { return {Answer::NotFound, ""}; }
Answer readOnly() { return {Answer::ReadOnly, ""}; }
Answer fails(std::string why) { return {Answer::Fails, std::move(why)}; }

class FakeBackend : public Store {
 public:
  FakeBackend(std::string name, Answer answer)
      : name_(std::move(name)), answer_(std::move(answer)) {}
  output::Result<std::string> Get(std::string_view, std::string_view) override {
    ++calls;
    if (answer_.kind == Answer::Token) return answer_.text;
    return Fail(error());
  }
  std::string Name() const override { return name_; }
  output::Status Set(std::string_view, std::string_view, std::string_view) override {
    ++calls;
    if (answer_.kind == Answer::Token) return {};
    return Fail(error());
  }
  output::Status CheckWritable() override {
    if (answer_.kind == Answer::Token) return {};
    return Fail(error());
  }
  // Get and Set share this counter, so it reads as a per-operation count only because each table
  // test makes one call on its chain; CheckWritable leaves it alone.
  int calls = 0;

 private:
  output::Error error() const {
    if (answer_.kind == Answer::NotFound) return output::Error(ErrNotFound);
    if (answer_.kind == Answer::ReadOnly) return output::Error(errReadOnly);
    return output::Error(answer_.text);
  }

  std::string name_;
  Answer answer_;
};

struct ChainCase {
  const char* name;
  std::vector<Answer> backends;
  std::optional<std::string> wantToken;  // success with this token, else an error
  std::string wantError;                 // the error's text, when failing
  bool wantNotFound = false;             // whether the error is recognised as ErrNotFound
  std::vector<int> wantCalls;            // how often each backend was asked
};

// Names the fakes a, b, c in order, which is where the prefixes in the expected errors come from.
// The pointers put in raw do not own the fakes; they stay valid only while the returned list, or
// the chain that takes it over, is alive.
std::vector<std::shared_ptr<Store>> fakes(const std::vector<Answer>& answers,
                                          std::vector<FakeBackend*>& raw) {
  std::vector<std::shared_ptr<Store>> out;
  char name = 'a';
  for (const auto& answer : answers) {
    auto fake = std::make_shared<FakeBackend>(std::string(1, name++), answer);
    raw.push_back(fake.get());
    out.push_back(fake);
  }
  return out;
}

class ChainGet : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainGet, FirstTokenWinsAndRealFailuresSurviveNotFound) {
  const auto& c = GetParam();
  std::vector<FakeBackend*> raw;
  Chain chain(fakes(c.backends, raw));
  auto got = chain.Get("https://kv.example", "bot");
  // Tests whether a value is present, not whether it is non-empty: EmptyTokenEndsTheSearch expects
  // success with an empty string.
  if (c.wantToken) {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *c.wantToken);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.wantError);
    EXPECT_EQ(got.error().Is(ErrNotFound), c.wantNotFound);
  }
  // wantCalls needs one entry per backend, including 0 for those the chain must not reach.
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i]->calls, c.wantCalls[i]) << i;
}

// In LaterFailureReplacesEarlier, a fails with boom, b with bang and c has nothing: Get overwrites
// its kept failure once, skips c's not found, and returns "b: bang" after asking all three. With
// no backends the loop never runs, which also ends in not found.
INSTANTIATE_TEST_SUITE_P(
    Table, ChainGet,
    ::testing::Values(
        ChainCase{"FirstHasIt", {token("t1"), token("t2")}, "t1", "", false, {1, 0}},
        ChainCase{"NotFoundPassedOver", {notFound(), token("t2")}, "t2", "", false, {1, 1}},
        ChainCase{"EmptyTokenEndsTheSearch", {token(""), token("t2")}, "", "", false, {1, 0}},
        ChainCase{"FailureForgottenWhenALaterOneHasIt",
                  {fails("boom"), token("t2")},
                  "t2",
                  "",
                  false,
                  {1, 1}},
        ChainCase{"FailureReportedWithItsBackend",
                  {fails("boom"), notFound()},
                  std::nullopt,
                  "a: boom",
                  false,
                  {1, 1}},
        ChainCase{"LaterFailureReplacesEarlier",
                  {fails("boom"), fails("bang"), notFound()},
                  std::nullopt,
                  "b: bang",
                  false,
                  {1, 1, 1}},
        ChainCase{"NobodyHasIt",
                  {notFound(), notFound()},
                  std::nullopt,
                  "credential not found",
                  true,
                  {1, 1}},
        ChainCase{"EmptyChain", {}, std::nullopt, "credential not found", true, {}}),
    [](const auto& info) { return info.param.name; });

struct SetCase {
  const char* name;
  std::vector<Answer> backends;
  std::string wantError;    // empty: success
  std::string wantWarning;  // what ChainStderr receives
  std::vector<int> wantCalls;
};

class ChainSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(ChainSet, FirstWritableBackendTakesTheTokenWithOneWarningForARefusal) {
  const auto& c = GetParam();
  // Has to exist before Set runs, because the chain looks up ChainStderr at the moment it warns.
  ChainStderrCapture warnings;
  std::vector<FakeBackend*> raw;
  Chain chain(fakes(c.backends, raw));
  auto stored = chain.Set("https://kv.example", "bot", "tok");
  if (c.wantError.empty()) {
    EXPECT_TRUE(stored) << stored.error().message();
  } else {
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), c.wantError);
  }
  // Compared for every case, so a write that fails altogether must also leave the stream empty:
  // the last refusal travels in the returned error instead.
  EXPECT_EQ(warnings.text(), c.wantWarning);
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i]->calls, c.wantCalls[i]) << i;
}

// In WarningNamesTheMostRecentRefusal, e2 from b overwrites e1 from a before c accepts, so a
// single line names b and c. A read-only answer is not recorded: in ReadOnlyIsNotARefusal b takes
// the token silently.
INSTANTIATE_TEST_SUITE_P(
    Table, ChainSet,
    ::testing::Values(
        SetCase{"FirstAccepts", {token(""), token("")}, "", "", {1, 0}},
        SetCase{"FallbackWarns",
                {fails("no keyring"), token("")},
                "",
                "quarn: credential store: a rejected write (no keyring); falling back to b\n",
                {1, 1}},
        SetCase{"WarningNamesTheMostRecentRefusal",
                {fails("e1"), fails("e2"), token("")},
                "",
                "quarn: credential store: b rejected write (e2); falling back to c\n",
                {1, 1, 1}},
        SetCase{"ReadOnlyIsNotARefusal", {readOnly(), token("")}, "", "", {1, 1}},
        SetCase{"LastFailureIsTheResult", {fails("e1"), fails("e2")}, "b: e2", "", {1, 1}},
        SetCase{
            "ReadOnlyAfterAFailureKeepsTheFailure", {fails("e1"), readOnly()}, "a: e1", "", {1, 1}},
        SetCase{"OnlyReadOnly", {readOnly()}, "no writable backend available", "", {1}}),
    [](const auto& info) { return info.param.name; });

TEST(ChainSetFailure, KeepsTheBackendsErrorAsCause) {
  static const output::Sentinel full{"disk full"};
  // The inherited notFound answer plays no part here, since Set is overridden and the test never
  // calls Get.
  struct Full : FakeBackend {
    Full() : FakeBackend("file", notFound()) {}
    output::Status Set(std::string_view, std::string_view, std::string_view) override {
      return Fail(output::Wrapf(output::Error(full), "write"));
    }
  };
  Chain chain({std::make_shared<Full>()});
  auto stored = chain.Set("s", "a", "t");
  ASSERT_FALSE(stored);
  // Two wraps build the text, "write" inside the backend and then its name in the chain; the
  // sentinel must still be found beneath both.
  EXPECT_EQ(stored.error().message(), "file: write: disk full");
  EXPECT_TRUE(stored.error().Is(full));
}

// The surrounding spaces and the newline must come back untouched, and the server and account make
// no difference.
TEST(EnvBackendTest, WholeValueForAnyPairAndEmptyMeansUnset) {
  EnvBackend env;
  {
    ScopedEnv token("QUARN_TOKEN", " tok with spaces \n");
    EXPECT_EQ(*env.Get("https://a", "x"), " tok with spaces \n");
    EXPECT_EQ(*env.Get("http://b:1", "y"), " tok with spaces \n");
  }
  {
    ScopedEnv token("QUARN_TOKEN", "");
    EXPECT_TRUE(env.Get("s", "a").error().Is(ErrNotFound));
  }
  {
    ScopedEnv token("QUARN_TOKEN", std::nullopt);
    EXPECT_TRUE(env.Get("s", "a").error().Is(ErrNotFound));
  }
  EXPECT_TRUE(env.Set("s", "a", "t").error().Is(errReadOnly));
}

TEST(ChainWithEnv, EnvironmentIsNeverAskedToWrite) {
  Chain chain({std::make_shared<EnvBackend>()});
  auto stored = chain.Set("s", "a", "t");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "no writable backend available");
}

TEST(DefaultChain, KeyringThenEnvironmentThenFileInTheHomeDirectory) {
  // Set before Default runs, so that the path checked at the end does not depend on the real home
  // directory.
  ScopedEnv home("HOME", "/home/someone");
  auto store = Default();
  auto* chain = dynamic_cast<Chain*>(store.get());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->Name(), "chain");
  // A fatal check, because the lines below index the list.
  ASSERT_EQ(chain->Backends.size(), 3u);
  EXPECT_NE(dynamic_cast<KeyringBackend*>(chain->Backends[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<EnvBackend*>(chain->Backends[1].get()), nullptr);
  auto* file = dynamic_cast<FileBackend*>(chain->Backends[2].get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Path(), "/home/someone/.config/quarn/credentials.yml");
}

}  // namespace
}  // namespace quarn::credentials
