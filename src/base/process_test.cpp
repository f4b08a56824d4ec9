/*
 * Starts small real programs (sh, cat, head, env, sleep) and checks their output, error text, exit
 * status and what they leave behind. Plain cases go through run, which sets the arguments alone;
 * tests that need input, an environment, a directory or a context fill in the options themselves.
 * Two probes of process-wide state, open descriptors and unreaped children, follow many of the
 * calls, so they hold only while nothing else in this process opens files or forks. Scratch files
 * live in a TempDir that goes with its test.
 */
#include "base/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace quarn::base {
namespace {

namespace fs = std::filesystem;

Result<ProcessResult> run(std::vector<std::string> argv, ProcessResult* status = nullptr) {
  ProcessOptions options;
  options.argv = std::move(argv);
  return RunProcess(Context::Background(), options, status);
}

// The iterator holds a descriptor of its own on this directory while it counts, so the result is
// one too high. The excess is the same in every call, so only the difference between two counts
// means something.
int openFdCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// No child of this process is left unreaped.
bool noChildrenLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A fresh directory, removed with its contents when the scope ends, also when a failed ASSERT
// returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so it needs a writable string; the pointer it returns
    // leads into tmpl and is copied to path_ before tmpl goes.
    std::string tmpl = (fs::temp_directory_path() / "quarn-proc-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(RunProcess, CapturesStandardOutputOnly) {
  // The text has no final newline, so the comparison also shows that output is not trimmed or
  // completed.
  auto result = run({"sh", "-c", "printf 'line 1\\nline 2'; echo noise >&2"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->out, "line 1\nline 2");
  EXPECT_EQ(result->exitCode, 0);
}

TEST(RunProcess, LargeOutputIsReadWhileTheProgramRuns) {
  // This is far more than a pipe holds, so head would block in its write forever if the output
  // were read only after its exit.
  auto result = run({"head", "-c", "3000000", "/dev/zero"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->out.size(), 3000000u);
}

TEST(RunProcess, StandardInputIsEmpty) {
  auto result = run({"cat"});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->out, "");
}

// Given input, the program should read exactly that text and then its end: a text far larger
// than any socket or pipe buffer arrives whole while its echo is read, and a program that
// never reads it ends normally without this process being stopped by SIGPIPE.
TEST(RunProcess, GivenInputIsWrittenWhileTheOutputIsRead) {
  std::string big(4 << 20, '\0');
  // The letters repeat every 26 bytes, which divides no power-of-two buffer size, so blocks put in
  // the wrong order would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    std::string want;
  };
  // An empty input still counts as given, and cat must see its end. The last two programs leave
  // text unread and must succeed all the same.
  const Case cases[] = {
      {{"cat"}, "one line\n", "one line\n"},
      {{"cat"}, "", ""},
      {{"cat"}, big, big},
      {{"sh", "-c", "exit 0"}, big, ""},
      {{"head", "-c", "5"}, big, "abcde"},
  };
  int before = openFdCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " with " + std::to_string(c.input.size()) + " bytes");
    ProcessOptions options;
    options.argv = c.argv;
    options.input = c.input;
    auto result = RunProcess(Context::Background(), options);
    ASSERT_TRUE(result) << result.error().message();
    // EXPECT_EQ would print megabytes of text on a failure; the size is enough here.
    EXPECT_TRUE(result->out == c.want) << result->out.size() << " bytes back";
  }
  EXPECT_EQ(openFdCount(), before);
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProcess, UnsuccessfulExitIsAnErrorThatKeepsTheStatus) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;
    int exitCode;
    int termSignal;
    std::string out;
  };
  // Exit code and signal exclude each other: exit 3 gives 3 and 0, while the shell that kills
  // itself gives -1 and SIGTERM. The middle case shows that output written before a failure is
  // kept.
  for (const Case& c : {
           Case{{"false"}, "exit status 1", 1, 0, ""},
           Case{{"sh", "-c", "echo partial; exit 3"}, "exit status 3", 3, 0, "partial\n"},
           Case{{"sh", "-c", "kill -TERM $$"}, "signal: terminated", -1, SIGTERM, ""},
       }) {
    SCOPED_TRACE(c.message);
    ProcessResult status;
    auto result = run(c.argv, &status);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_TRUE(result.error().Is(ErrExitStatus));
    EXPECT_EQ(status.exitCode, c.exitCode);
    EXPECT_EQ(status.termSignal, c.termSignal);
    EXPECT_EQ(status.out, c.out);
  }
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProcess, ProgramsThatCannotStart) {
  auto missing = run({"quarn-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "exec: \"quarn-no-such-program\": executable file not found in $PATH");
  // A program that never ran has no exit status, so callers can tell the two failures apart by the
  // cause.
  EXPECT_FALSE(missing.error().Is(ErrExitStatus));

  TempDir tmp;
  std::string script = tmp.path() + "/script";
  // The temporary stream is closed at the end of this statement, so the script is complete on
  // disk. Mode 0644 below has no execute bit at all, which stops even root from running it.
  std::ofstream(script) << "#!/bin/sh\necho ran\n";
  ::chmod(script.c_str(), 0644);
  auto notExecutable = run({script});
  ASSERT_FALSE(notExecutable);
  EXPECT_EQ(notExecutable.error().message(), "exec \"" + script + "\": permission denied");

  EXPECT_FALSE(run({}));
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProcess, ExplicitEnvironmentReplacesInheritedOne) {
  ::setenv("QUARN_PROCESS_TEST", "inherited", 1);
  ProcessOptions options;
  options.argv = {"env"};
  // No PATH is given here, yet env is found: the lookup uses this process's PATH, not the child's.
  options.env = std::vector<std::string>{"A=1", "GIT_OPTIONAL_LOCKS=0"};
  auto explicitEnv = RunProcess(Context::Background(), options);
  ASSERT_TRUE(explicitEnv) << explicitEnv.error().message();
  EXPECT_EQ(explicitEnv->out, "A=1\nGIT_OPTIONAL_LOCKS=0\n");

  auto inherited = run({"printenv", "QUARN_PROCESS_TEST"});
  ASSERT_TRUE(inherited) << inherited.error().message();
  EXPECT_EQ(inherited->out, "inherited\n");
  ::unsetenv("QUARN_PROCESS_TEST");
}

TEST(RunProcess, RunsInTheGivenDirectory) {
  TempDir tmp;
  ProcessOptions options;
  options.argv = {"pwd", "-P"};
  options.dir = tmp.path();
  auto result = RunProcess(Context::Background(), options);
  ASSERT_TRUE(result) << result.error().message();
  // Both sides resolve symbolic links, since the temporary directory may lie behind one.
  EXPECT_EQ(result->out, fs::canonical(tmp.path()).string() + "\n");

  // Only the directory changes, so the error must name it and not the program.
  options.dir = tmp.path() + "/missing";
  auto missing = RunProcess(Context::Background(), options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "chdir " + options.dir + ": no such file or directory");
}

TEST(RunProcess, CancellationKillsAndReapsTheProgram) {
  TempDir tmp;
  std::string fifo = tmp.path() + "/started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Context ctx = Context::Background().WithCancel();
  // The canceller waits until the program has really started: it says so through the fifo.
  std::thread canceller([&] {
    // Opening the fifo blocks until the shell opens it for writing. Cancelled any earlier, the
    // program might never start and status would hold no signal.
    std::ifstream in(fifo);
    std::string line;
    std::getline(in, line);
    ctx.Cancel();
  });
  ProcessOptions options;
  // The fifo's path becomes $0, so it needs no quoting inside the script. exec puts sleep in the
  // shell's place, so SIGKILL hits the sleeper itself and no grandchild stays behind.
  options.argv = {"sh", "-c", "echo up > \"$0\"; exec sleep 600", fifo};
  ProcessResult status;
  auto result = RunProcess(ctx, options, &status);
  // Joined before the first ASSERT, because returning with a joinable thread would call
  // std::terminate.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrCanceled)) << result.error().message();
  EXPECT_EQ(status.termSignal, SIGKILL);
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProcess, DeadlineEndsTheProgram) {
  Context ctx = Context::Background().WithTimeout(std::chrono::milliseconds(100));
  ProcessOptions options;
  options.argv = {"sleep", "600"};
  auto result = RunProcess(ctx, options);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrDeadlineExceeded)) << result.error().message();
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProcess, AnEndedContextStartsNothing) {
  Context ctx = Context::Background().WithCancel();
  ctx.Cancel();
  ProcessOptions options;
  // This program would succeed if started, so an error can come only from the context.
  options.argv = {"true"};
  auto result = RunProcess(ctx, options);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrCanceled));
}

TEST(RunProcess, LeaksNoDescriptorsInEitherDirection) {
  // A descriptor opened without O_CLOEXEC, as a careless library might, stays in this process.
  int stray = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 exist in the child anyway, so a stray one among them would prove nothing.
  ASSERT_GE(stray, 3);
  int before = openFdCount();
  // Success, failed exit and failed start leave RunProcess by different ways; a leak in one adds
  // up over the rounds.
  for (int i = 0; i < 3; ++i) {
    auto result = run({"sh", "-c", "test ! -e /proc/$$/fd/" + std::to_string(stray)});
    EXPECT_TRUE(result) << "the program saw descriptor " << stray;
    EXPECT_FALSE(run({"false"}));
    EXPECT_FALSE(run({"quarn-no-such-program"}));
  }
  EXPECT_EQ(openFdCount(), before);
  ::close(stray);
}

// The browser opener's way: the program runs on its own, in a session of its own, with
// nothing of this process's streams, and no child is left here to reap.
TEST(StartDetached, TheProgramRunsApartAndLeavesNoChild) {
  TempDir tmp;
  const std::string report = tmp.path() + "/report";
  // The report is written under another name and then renamed, so the loop below finds either no
  // report or a whole one.
  ASSERT_TRUE(StartDetached({"sh", "-c",
                             "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                             "session=$(cut -d' ' -f6 /proc/$$/stat); "
                             "printf '%s\\n%s\\n%s\\n' \"$streams\" $$ \"$session\" > \"$0.tmp\"; "
                             "mv \"$0.tmp\" \"$0\"; echo lost; echo lost >&2",
                             report}));
  EXPECT_TRUE(noChildrenLeft());

  // Bounded: the program has long written its report when this runs out.
  for (int i = 0; i < 1200 && !fs::exists(report); ++i) {
    // A detached program cannot be waited for, hence the polling: 1200 rounds of 50 ms, about a
    // minute at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three stream targets, the shell's pid, and its session from field 6 of stat. A session
  // leader's pid equals its session id.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "/dev/null");
  EXPECT_EQ(lines[1], "/dev/null");
  EXPECT_EQ(lines[2], "/dev/null");
  EXPECT_EQ(lines[4], lines[3]) << "not the leader of a session of its own";

  auto missing = StartDetached({"quarn-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "exec: \"quarn-no-such-program\": executable file not found in $PATH");
}

TEST(LookPath, SearchesThePathForExecutables) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh) << sh.error().message();
  EXPECT_EQ(sh->front(), '/');
  EXPECT_EQ(LookPath("/bin/sh").value(), "/bin/sh");
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The name is joined to the directory as it stands, with its ./ kept.
  EXPECT_EQ(LookPath("./tool").value(), std::string(cwd) + "/./tool");
}

}  // namespace
}  // namespace quarn::base
