// Every file quarn writes, with the writer killed at every point of one write. The writer
// (quarn-state-writer --once) runs under ptrace and stops itself right before the write; from
// there the tracer steps it through each system call, and one fresh run after another is
// killed with SIGKILL right before the first, right after it, after the second, and so on
// until a run ends on its own. Only the ends of system calls are kill points: between two
// calls the writer changes nothing outside its memory, so a kill before a call leaves the
// files as a kill after the call before it, and a kill after a call that only touches memory
// (the allocator's, which a sanitizer makes many more of) as a kill before it. After each
// kill the file must be exactly as it was before the write or as the finished write leaves it
// (content and permission bits): never partial, never a mixture, never missing when it
// existed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "credentials/file.hpp"
#include "tests/crash/numbered_config.hpp"
#include "tests/support/repo_fixture.hpp"
#include "tests/support/run_binary.hpp"
#include "trust/store.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A file as a reader finds it: absent, or its bytes and permission bits.
struct FileState {
  bool exists = false;
  std::string data;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, testsupport::ReadFile(path), st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& os, const FileState& s) {
  if (!s.exists) return os << "(no file)";
  return os << "mode " << std::oct << s.mode << std::dec << ", " << s.data.size() << " bytes:\n"
            << s.data;
}

// Whether a system call, as it entered, can change nothing but the caller's memory.
bool touchesOnlyMemory(const __ptrace_syscall_info& entry) {
  const auto nr = static_cast<long>(entry.entry.nr);
  if (nr == SYS_mmap) return (entry.entry.args[3] & MAP_ANONYMOUS) != 0;
  return nr == SYS_munmap || nr == SYS_mprotect || nr == SYS_madvise || nr == SYS_brk ||
         nr == SYS_mremap || nr == SYS_futex || nr == SYS_getrandom;
}

// How a traced run of the writer ended.
struct TracedRun {
  long stops = 0;       // kill points passed since the writer stopped itself
  bool killed = false;  // killed at the kill point asked for
  int status = -1;      // the exit status when it ended on its own; -1 when a signal ended it
};

// Runs `quarn-state-writer --once args` under ptrace. The writer stops itself right before
// its write (kill point 0); it is then stepped through every system call, the end of each
// that may touch files being the next kill point (1, 2, …), and killed at kill point killAt,
// or left to finish when killAt is empty.
TracedRun runTraced(const std::vector<std::string>& args, std::optional<long> killAt) {
  std::string bin = testsupport::PathFromEnvironment("QUARN_STATE_WRITER");
  std::vector<std::string> words{bin, "--once"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  TracedRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // The exec stops the traced child before its first instruction.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // ptrace reads its last argument as a pointer-sized word.
  auto word = [](long n) { return reinterpret_cast<void*>(n); };
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, word(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool stepping = false;
  int deliver = 0;          // the signal to pass on when resuming
  bool memoryOnly = false;  // the system call under way touches only memory
  auto killAndReap = [&] {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    }
  };
  for (;;) {
    ::ptrace(stepping ? PTRACE_SYSCALL : PTRACE_CONT, pid, nullptr, word(deliver));
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) return run;
    if (WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
      return run;
    }
    if (WIFSIGNALED(status)) return run;
    const int sig = WSTOPSIG(status);
    if (stepping && sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, word(sizeof info), &info) <= 0) {
        killAndReap();  // neither killed where asked nor finished: the test fails
        return run;
      }
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        memoryOnly = touchesOnlyMemory(info);
        continue;
      }
      if (memoryOnly) continue;
      ++run.stops;
    } else if (!stepping && sig == SIGSTOP) {
      stepping = true;  // the writer's own stop, which is not passed on
    } else {
      deliver = sig;
      continue;
    }
    if (killAt && run.stops == *killAt) {
      killAndReap();
      run.killed = true;
      return run;
    }
  }
}

// One file quarn writes, the way one of its commands writes it. Paths are relative to the
// case's directory; in the writer's arguments "DIR" at the start stands for that directory.
struct KillPointCase {
  std::string name;
  std::string file;
  std::vector<std::string> args;
  // Makes what is there before the write (nothing when empty).
  std::function<void(const std::string& dir)> before;
};

std::ostream& operator<<(std::ostream& os, const KillPointCase& c) { return os << c.name; }

void makeDir(const std::string& path) { fs::create_directories(path); }

void writeText(const std::string& path, const std::string& text, mode_t mode) {
  makeDir(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// A configuration quarn saved, with permission bits someone chose since.
void savedConfig(const std::string& path, bool frontendURL) {
  makeDir(fs::path(path).parent_path());
  config::Config cfg = testsupport::ConfigNumber(1);
  if (!frontendURL) cfg.FrontendURL.clear();
  ASSERT_TRUE(cfg.SaveAs(path));
  ::chmod(path.c_str(), 0640);
}

const KillPointCase kCases[] = {
    {"CredentialsFileGainsAnEntry",
     "quarn/credentials.yml",
     {"credentials", "DIR/quarn/credentials.yml", "new"},
     [](const std::string& dir) {
       ASSERT_TRUE(credentials::NewFileBackend(dir + "/quarn/credentials.yml")
                       .Set("https://old.example", "bot-old", "tk_old"));
     }},
    {"FirstCredentialsFile",
     "quarn/credentials.yml",
     {"credentials", "DIR/quarn/credentials.yml", "new"},
     {}},
    {"TrustFileGainsAnOrigin",
     "quarn/trusted.json",
     {"trust", "DIR/quarn/trusted.json", "new"},
     [](const std::string& dir) {
       ASSERT_TRUE(trust::Store(dir + "/quarn/trusted.json").add("https://old.example:443"));
     }},
    {"FirstTrustFile", "quarn/trusted.json", {"trust", "DIR/quarn/trusted.json", "new"}, {}},
    {"ConfigSavedOverAnotherOutsideTheRepository",
     "elsewhere/.quarn.yml",
     {"config", "DIR/elsewhere/.quarn.yml", "2"},
     [](const std::string& dir) { savedConfig(dir + "/elsewhere/.quarn.yml", true); }},
    {"FirstConfigOutsideTheRepository",
     "elsewhere/.quarn.yml",
     {"config", "DIR/elsewhere/.quarn.yml", "2"},
     {}},
    {"ConfigSavedOverAnotherInTheRepository",
     "repo/.quarn.yml",
     {"config-in-root", "DIR/repo/.quarn.yml", "2"},
     [](const std::string& dir) { savedConfig(dir + "/repo/.quarn.yml", true); }},
    {"FirstConfigInTheRepository",
     "repo/.quarn.yml",
     {"config-in-root", "DIR/repo/.quarn.yml", "2"},
     [](const std::string& dir) { makeDir(dir + "/repo"); }},
    {"ConfigGainsItsFrontendURL",
     "repo/.quarn.yml",
     {"frontend-url", "DIR/repo/.quarn.yml", "https://app.example.com"},
     [](const std::string& dir) { savedConfig(dir + "/repo/.quarn.yml", false); }},
    {"ClaudeSettingsGainTheHooks",
     "repo/.claude/settings.json",
     {"claude-settings", "DIR/repo"},
     [](const std::string& dir) {
       writeText(dir + "/repo/.claude/settings.json",
                 "{\n  \"permissions\": {\n    \"allow\": [\"Bash(git status)\"]\n  }\n}\n", 0644);
     }},
    {"FirstClaudeSettings",
     "repo/.claude/settings.json",
     {"claude-settings", "DIR/repo"},
     [](const std::string& dir) { makeDir(dir + "/repo"); }},
    {"OpenCodePlugin",
     "repo/.opencode/plugin/quarn-prime.ts",
     {"opencode-plugin", "DIR/repo"},
     [](const std::string& dir) { makeDir(dir + "/repo"); }},
};

class KillPoints : public ::testing::TestWithParam<KillPointCase> {
 protected:
  void SetUp() override { dir = testsupport::MakeTempDir("quarn-kill-points"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The directory as it is before the write, whatever an earlier run left in it.
  void prepare() {
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    if (GetParam().before) GetParam().before(dir);
  }

  std::vector<std::string> args() const {
    std::vector<std::string> out;
    for (const auto& a : GetParam().args)
      out.push_back(a.starts_with("DIR") ? dir + a.substr(3) : a);
    return out;
  }

  std::string dir;
};

TEST_P(KillPoints, KilledAnywhereTheFileIsAsBeforeOrAsAfter) {
  const std::string path = dir + "/" + GetParam().file;
  ASSERT_NO_FATAL_FAILURE(prepare());
  const FileState old = stateOf(path);

  const TracedRun whole = runTraced(args(), std::nullopt);
  ASSERT_NE(whole.status, 126) << "the writer could not be traced: ptrace was refused";
  ASSERT_EQ(whole.status, 0) << "the write failed";
  const FileState written = stateOf(path);
  ASSERT_TRUE(written.exists);
  ASSERT_NE(written, old) << "the write changed nothing";

  bool sawOld = false;
  bool sawWritten = false;
  for (long at = 0;; ++at) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    const TracedRun run = runTraced(args(), at);
    if (!run.killed) {
      // Past the last stop: the run finished the write.
      ASSERT_EQ(run.status, 0);
      EXPECT_EQ(stateOf(path), written);
      break;
    }
    const FileState now = stateOf(path);
    sawOld = sawOld || now == old;
    sawWritten = sawWritten || now == written;
    ASSERT_TRUE(now == old || now == written)
        << "killed at kill point " << at << " of the write, the file is\n"
        << now << "\nwhich is neither what was there before\n"
        << old << "\nnor what the write makes\n"
        << written;
  }
  // The kills fell both before the file changed and after.
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawWritten);
}

INSTANTIATE_TEST_SUITE_P(EveryFileQuarnWrites, KillPoints, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quarn
