// Crash safety of the state files: writers of the credentials file, the trust file and
// .quarn.yml are killed with SIGKILL at random moments. After every kill each file still
// parses and holds what was written whole (the old or the new content, never a mixture or a
// truncated file), and every write a writer had finished, alone or among concurrent writers,
// is still there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "credentials/file_format.hpp"
#include "tests/crash/numbered_config.hpp"
#include "tests/support/repo_fixture.hpp"
#include "tests/support/run_binary.hpp"
#include "trust/store.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A writer process with its standard output on a pipe.
class Writer {
 public:
  explicit Writer(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string bin = testsupport::PathFromEnvironment("QUARN_STATE_WRITER");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      argv.push_back(bin.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Writer() {
    if (pid_ > 0 && !reaped_) Kill();
    if (out_ != nullptr) fclose(out_);
  }

  // Waits until the writer has reported `count` finished writes (or ended); false if it ended.
  bool WaitForWrites(long count) {
    while (finished_ < count) {
      if (!readLine()) return false;
    }
    return true;
  }
  // Kills the writer, reaps it and collects every write it reported before dying.
  void Kill() {
    kill(pid_, SIGKILL);
    while (readLine()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    killedBySignal_ = WIFSIGNALED(status);
  }
  long Finished() const { return finished_; }
  bool KilledBySignal() const { return killedBySignal_; }

 private:
  bool readLine() {
    char line[64];
    if (out_ == nullptr || fgets(line, sizeof line, out_) == nullptr) return false;
    finished_ = std::stol(line) + 1;
    return true;
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  long finished_ = 0;
  bool reaped_ = false;
  bool killedBySignal_ = false;
};

constexpr int kRounds = 25;
constexpr int kConcurrentWriters = 4;

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeTempDir("quarn-crash"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Lets the writers run for a random moment, past a random number of finished writes, and
  // kills them all.
  void runAndKill(std::vector<std::unique_ptr<Writer>>& writers) {
    std::uniform_int_distribution<long> writes(0, 3);
    std::uniform_int_distribution<int> micros(0, 3000);
    for (auto& w : writers) ASSERT_TRUE(w->WaitForWrites(writes(random))) << "a writer failed";
    usleep(static_cast<useconds_t>(micros(random)));
    for (auto& w : writers) {
      w->Kill();
      EXPECT_TRUE(w->KilledBySignal()) << "a writer ended on its own";
    }
  }

  struct Round {
    std::vector<std::unique_ptr<Writer>> writers;
    std::vector<std::string> names;  // each writer's name, which its entries carry
  };
  // Writers of one kind on path, alone in even rounds and four at a time in odd ones, run
  // and killed.
  Round roundOfWriters(const std::string& kind, const std::string& path, int round) {
    Round r;
    const int count = round % 2 == 0 ? 1 : kConcurrentWriters;
    for (int i = 0; i < count; ++i) {
      r.names.push_back("r" + std::to_string(round) + "w" + std::to_string(i));
      r.writers.push_back(
          std::make_unique<Writer>(std::vector<std::string>{kind, path, r.names.back()}));
    }
    runAndKill(r.writers);
    return r;
  }

  // The credentials in the file, by server and account, with every entry's token checked.
  std::map<std::pair<std::string, std::string>, std::string> credentials(const std::string& path) {
    auto schema = credentials::parseCredentialsFile(testsupport::ReadFile(path));
    EXPECT_TRUE(schema) << schema.error().message();
    std::map<std::pair<std::string, std::string>, std::string> entries;
    if (!schema) return entries;
    for (const auto& e : schema->Credentials) {
      EXPECT_TRUE(entries.emplace(std::pair{e.Server, e.Account}, e.Token).second)
          << "duplicate entry " << e.Server << " " << e.Account;
    }
    return entries;
  }

  std::set<std::string> origins(const std::string& path) {
    // A writer killed before its first addition leaves no file, which trusts nothing.
    if (!fs::exists(path)) return {};
    auto parsed = trust::parseTrustFile(testsupport::ReadFile(path));
    EXPECT_TRUE(parsed) << parsed.error().message();
    std::set<std::string> all;
    if (parsed) all.insert(parsed->begin(), parsed->end());
    return all;
  }

  std::string dir;
  std::mt19937 random{std::random_device{}()};
};

TEST_F(CrashSafety, CredentialsSurviveKilledWritersAndKeepEveryFinishedSet) {
  const std::string path = dir + "/quarn/credentials.yml";
  std::map<std::pair<std::string, std::string>, std::string> expected;
  for (int round = 0; round < kRounds; ++round) {
    auto [writers, names] = roundOfWriters("credentials", path, round);
    for (size_t i = 0; i < writers.size(); ++i) {
      for (long n = 0; n < writers[i]->Finished(); ++n) {
        expected[{"https://" + names[i] + ".example", "a" + std::to_string(n)}] =
            "t" + std::to_string(n) + "-" + names[i];
      }
    }
    auto entries = credentials(path);
    for (const auto& [key, token] : expected) {
      auto found = entries.find(key);
      ASSERT_NE(found, entries.end()) << "lost " << key.first << " " << key.second;
      EXPECT_EQ(found->second, token);
    }
    // An entry beyond the finished ones is a write the kill caught after its rename: whole.
    for (const auto& [key, token] : entries) {
      const std::string name = key.first.substr(8, key.first.find('.') - 8);
      EXPECT_EQ(token, "t" + key.second.substr(1) + "-" + name);
    }
    if (fs::exists(path)) {
      EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

TEST_F(CrashSafety, TrustFileSurvivesKilledWritersAndKeepsEveryFinishedAddition) {
  const std::string path = dir + "/quarn/trusted.json";
  std::set<std::string> expected;
  for (int round = 0; round < kRounds; ++round) {
    auto [writers, names] = roundOfWriters("trust", path, round);
    for (size_t i = 0; i < writers.size(); ++i) {
      for (long n = 0; n < writers[i]->Finished(); ++n) {
        expected.insert("https://" + names[i] + "-" + std::to_string(n) + ".example:443");
      }
    }
    auto all = origins(path);
    for (const auto& origin : expected) EXPECT_TRUE(all.count(origin)) << "lost " << origin;
  }
}

TEST_F(CrashSafety, ConfigIsAlwaysOneWholeSave) {
  const std::string path = dir + "/repo/.quarn.yml";
  std::optional<long> last;
  for (int round = 0; round < kRounds; ++round) {
    // Each writer numbers its saves from a start of its own, so every save is told apart.
    const long start = 100000L * round;
    std::vector<std::unique_ptr<Writer>> writers;
    writers.push_back(
        std::make_unique<Writer>(std::vector<std::string>{"config", path, std::to_string(start)}));
    runAndKill(writers);
    const long finished = writers[0]->Finished();
    if (!fs::exists(path)) {
      ASSERT_FALSE(last) << "a saved file disappeared";
      ASSERT_EQ(finished, 0) << "a finished save left no file";
      continue;
    }
    auto cfg = config::Load(path);
    ASSERT_TRUE(cfg) << cfg.error().message();
    auto n = testsupport::NumberOfConfig(*cfg);
    ASSERT_TRUE(n) << "the file is no whole save:\n" << testsupport::ReadFile(path);
    // The last finished save, or the one the kill caught after its rename; the previous
    // round's file only when this writer finished nothing.
    const bool lastFinished = finished > 0 && *n == start + finished - 1;
    const bool caughtAfterRename = *n == start + finished;
    const bool previous = finished == 0 && last == *n;
    EXPECT_TRUE(lastFinished || caughtAfterRename || previous)
        << "save " << *n << " after " << finished << " finished saves from " << start;
    last = *n;
  }
}

}  // namespace
}  // namespace quarn
