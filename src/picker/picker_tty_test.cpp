// The picker on a real terminal: a small program runs it inside a detached tmux session, the
// test types into the pane and reads the screen back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_binary.hpp"

namespace quarn::picker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An upper limit for one wait, not a delay: await returns as soon as its condition holds.
constexpr auto kPatience = std::chrono::seconds(15);

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH becomes an empty stream, so the loop finds no directory and the answer is false.
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with its standard output captured; the exit status is checked.
std::string run(const std::vector<std::string>& argv, const fs::path& tmuxDir) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  // The child gets a private socket directory and loses TMUX, so a tmux session the tests were
  // started from has no bearing on it. If exec fails, status 127 fails the check below.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("TMUX_TMPDIR", tmuxDir.c_str(), 1);
    ::unsetenv("TMUX");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Reads to end of file before waiting, as a child blocked on a full pipe would never exit. End
  // of file comes only because the parent closed its own write end first.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // tmux() puts three words in front, so argv[3] is the first argument its caller gave, such as
  // "kill-server".
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[1] << " " << argv[3];
  return text;
}

// Gives each test its own tmux server, whose pane runs the demo program and then records the
// terminal's modes. Tests wait for a screen before sending keys, then read the outcome file and
// check the terminal. The pane outlives the picker, so its last screen stays readable until
// TearDown kills the server.
class PickerOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("tmux")) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    char tmpl[] = "/tmp/picker-tty-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    static int counter = 0;
    // The process id separates test processes running side by side, the counter the tests within
    // one.
    socket_ = "quarn-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    outcome_ = dir_ / "outcome";
    stty_ = dir_ / "stty";
    // After the picker: the terminal's modes into a file, a marker line, then stay open so
    // the screen can still be read.
    std::string script = shellQuote(testsupport::PathFromEnvironment("QUARN_PICKER_TTY_DEMO")) +
                         " " + shellQuote(outcome_) + "; " + "stty -a > " +
                         shellQuote(stty_.string() + ".tmp") + " && mv " +
                         shellQuote(stty_.string() + ".tmp") + " " + shellQuote(stty_) +
                         "; echo PICKER-EXITED; exec sleep 3600";
    // An empty configuration and a fixed 100 by 30 pane keep the user's settings out of the
    // result. The script is quoted again because tmux hands the command to a shell of its own.
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30", "-s", "picker",
          "sh -c " + shellQuote(script)});
    started_ = true;
  }

  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is neither a server nor a directory.
    if (started_) tmux({"kill-server"});
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return run(args, dir_);
  }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", "picker"}); }

  void sendKeys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "picker"});
    tmux(keys);
  }
  // With -l the text is typed letter by letter and not looked up as a key name, unlike in
  // sendKeys.
  void typeText(const std::string& text) { tmux({"send-keys", "-t", "picker", "-l", text}); }

  // Polls until the condition holds or patience runs out; false then.
  static bool await(const std::function<bool()>& condition) {
    for (auto end = Clock::now() + kPatience; Clock::now() < end;) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more, as the condition may have come true during the last pause.
    return condition();
  }

  // Waits for a screen that shows every text; the last screen read is kept for messages.
  bool awaitScreen(const std::vector<std::string>& texts) {
    return await([&] {
      // All texts must appear in the same capture, so callers can also check last_ for what must
      // be absent.
      last_ = screen();
      for (const auto& t : texts) {
        if (last_.find(t) == std::string::npos) return false;
      }
      return true;
    });
  }

  std::string awaitFile(const fs::path& path) {
    // Existence is enough: the awaited files are renamed into place once complete. On a timeout
    // the returned text, such as "(no outcome)", explains the failed comparison.
    if (!await([&] { return fs::exists(path); })) return "(no " + path.filename().string() + ")";
    return readFile(path);
  }

  // The pane's shell has run stty after the picker: the terminal is in cooked mode again and
  // the picker's lines are gone from the screen.
  void expectTerminalGivenBack() {
    std::string modes = awaitFile(stty_);
    // stty prints a cleared flag with a minus, so whole words are compared; a substring search for
    // "icanon" would accept "-icanon". The six flags are ones that Open clears.
    std::set<std::string> flags;
    std::stringstream words(modes);
    for (std::string w; words >> w;) flags.insert(w);
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "iexten", "ixon"}) {
      EXPECT_TRUE(flags.contains(flag)) << flag << " missing in:\n" << modes;
    }
    ASSERT_TRUE(awaitScreen({"PICKER-EXITED"})) << last_;
    EXPECT_EQ(last_.find("esc cancel"), std::string::npos) << last_;
    EXPECT_EQ(last_.find("Backend"), std::string::npos) << last_;
  }

  fs::path dir_;
  std::string socket_;
  fs::path outcome_;
  fs::path stty_;
  std::string last_;
  bool started_ = false;
};

TEST_F(PickerOnTerminal, TypingFiltersAndEnterPicks) {
  ASSERT_TRUE(awaitScreen({"Backend  #1 BE", "    API Gateway  #2 API", "1/6"})) << last_;
  typeText("desi");
  // Only Design System matches, but its parent Frontend stays visible above it. With the create
  // row that makes three, and the selection sits on the match, row 2.
  ASSERT_TRUE(awaitScreen({"> desi", "Design System  #4 DS", "2/3"})) << last_;
  EXPECT_NE(last_.find("  Frontend  #3 FE"), std::string::npos) << last_;
  EXPECT_EQ(last_.find("Backend"), std::string::npos) << last_;
  EXPECT_EQ(last_.find("Mobile"), std::string::npos) << last_;
  sendKeys({"Enter"});
  EXPECT_EQ(awaitFile(outcome_), "picked 4 Design System\n");
  expectTerminalGivenBack();
}

TEST_F(PickerOnTerminal, DownToTheCreateRowAndEnterChoosesCreate) {
  ASSERT_TRUE(awaitScreen({"1/6"})) << last_;
  // Five presses reach row 6 from row 1; the sixth shows that the selection stops there instead of
  // wrapping round.
  sendKeys({"Down", "Down", "Down", "Down", "Down", "Down"});
  ASSERT_TRUE(awaitScreen({"\u276F Create a new project", "6/6"})) << last_;
  sendKeys({"Enter"});
  EXPECT_EQ(awaitFile(outcome_), "create\n");
  expectTerminalGivenBack();
}

TEST_F(PickerOnTerminal, EscCancels) {
  ASSERT_TRUE(awaitScreen({"1/6"})) << last_;
  typeText("mo");
  ASSERT_TRUE(awaitScreen({"> mo", "1/2"})) << last_;
  sendKeys({"Escape"});
  EXPECT_EQ(awaitFile(outcome_), "canceled\n");
  expectTerminalGivenBack();
}

TEST_F(PickerOnTerminal, CtrlCCancels) {
  ASSERT_TRUE(awaitScreen({"1/6"})) << last_;
  // ISIG is off, so Ctrl+C arrives as a key and the program lives to write its outcome.
  sendKeys({"C-c"});
  EXPECT_EQ(awaitFile(outcome_), "canceled\n");
  expectTerminalGivenBack();
}

TEST_F(PickerOnTerminal, TerminationSignalGivesTheTerminalBack) {
  ASSERT_TRUE(awaitScreen({"1/6"})) << last_;
  std::string pid = awaitFile(outcome_.string() + ".pid");
  ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
  expectTerminalGivenBack();
  // The signal ended the program before Pick could return. The check comes last because the
  // previous step has waited for the program's exit.
  EXPECT_FALSE(fs::exists(outcome_));
}

}  // namespace
}  // namespace quarn::picker
