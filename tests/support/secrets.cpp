/*
 * Checks after a test that no token of the server has ended up where it does not belong. Run
 * passes each result to RecordRun, which stores it in one record shared by the whole process and
 * guarded by a mutex. ExpectNoLeakedSecrets takes the stored runs, searches their outputs and the
 * files in the given directories for each token, and checks the modes of quarn's own files.
 */
#include "tests/support/secrets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <utility>

#include "tests/support/repo_fixture.hpp"

namespace quarn::testsupport {

namespace fs = std::filesystem;

namespace {

// These are the places where a token may be stored, so their content is not searched.
bool isCredentialStore(const fs::path& p) {
  const std::string s = p.string();
  return p.filename() == "credentials.yml" ||
         s.find("/.local/share/keyrings/") != std::string::npos;
}

// A path that does not exist passes, since not every test makes these files. Otherwise the mode
// must match exactly: 0644 fails where 0600 is wanted.
void expectMode(const fs::path& p, fs::perms want) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return;
  EXPECT_EQ(st.permissions() & fs::perms::all, want) << p;
}

struct Recorded {
  std::mutex mu;
  std::vector<RunResult> runs;
};

// Built on first use, which the language makes safe when several threads arrive at once.
Recorded& recorded() {
  static Recorded r;
  return r;
}

// The runs recorded since the last call, forgotten by the record.
std::vector<RunResult> takeRecordedRuns() {
  std::lock_guard lock(recorded().mu);
  // The exchange happens under the lock and leaves the record empty, so a run is checked in one
  // test only.
  return std::exchange(recorded().runs, {});
}

}  // namespace

void RecordRun(const RunResult& run) {
  std::lock_guard lock(recorded().mu);
  recorded().runs.push_back(run);
}

void ExpectNoLeakedSecrets(devserver::Server& server, const std::vector<std::string>& dirs) {
  std::vector<std::string> tokens;
  for (const auto& t : server.Data().Tokens()) tokens.push_back(t.text);
  for (const auto& run : takeRecordedRuns()) {
    for (const auto& token : tokens) {
      EXPECT_EQ(run.out.find(token), std::string::npos) << "a token on standard output";
      EXPECT_EQ(run.err.find(token), std::string::npos) << "a token on standard error";
    }
  }
  for (const auto& dir : dirs) {
    std::error_code ec;
    // With the error_code forms a missing or unreadable directory ends the walk instead of
    // throwing.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file() || isCredentialStore(it->path())) continue;
      const std::string content = ReadFile(it->path().string());
      for (const auto& token : tokens) {
        EXPECT_EQ(content.find(token), std::string::npos) << "a token in " << it->path();
      }
    }
    const fs::path quarnDir = fs::path(dir) / ".config" / "quarn";
    expectMode(quarnDir, fs::perms::owner_all);
    expectMode(quarnDir / "credentials.yml", fs::perms::owner_read | fs::perms::owner_write);
    expectMode(quarnDir / "trusted.json", fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace quarn::testsupport
