/*
 * Runs StdPrompter against real descriptors: a pipe for redirected input and a pseudo-terminal for
 * typed secrets, with a memory stream catching the prompts in most tests. The pipe tests look at
 * what the prompter answers and also at what it leaves unread, since bytes it has read ahead are
 * gone from the pipe. The terminal tests watch the echo flag from outside to learn when the
 * prompter is ready, then check that echo is back after success, end of input and a terminating
 * signal.
 */
#include "auth/prompter.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quarn::auth {
namespace {

using namespace std::chrono_literals;

// A pipe standing in for standard input, and a memory stream standing in for standard error.
class PipedPrompter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    out_ = open_memstream(&outBuf_, &outLen_);
    prompter_ = std::make_unique<StdPrompter>(fds_[0], out_);
  }
  void TearDown() override {
    // The prompter holds the stream's pointer, so it goes before the stream is closed. The
    // stream's buffer is freed last, because fclose still writes to it and leaves its release to
    // the caller.
    prompter_.reset();
    if (fds_[0] >= 0) close(fds_[0]);
    closeInput();
    std::fclose(out_);
    std::free(outBuf_);
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (fds_[1] >= 0) close(fds_[1]);
    // Marks the end as closed, so that TearDown can call this again after a test has done so
    // without closing a reused descriptor number.
    fds_[1] = -1;
  }
  std::string written() {
    // A memory stream brings its buffer pointer and length up to date on a flush; before that they
    // may be stale.
    std::fflush(out_);
    return std::string(outBuf_, outLen_);
  }
  // What is left in the pipe, read directly and not through the prompter.
  std::string leftInPipe() {
    // With the write end closed, read returns 0 once the pipe is empty; otherwise the loop below
    // would block. Nothing can be typed after this call.
    closeInput();
    std::string rest;
    char c;
    while (read(fds_[0], &c, 1) == 1) rest += c;
    return rest;
  }

  int fds_[2] = {-1, -1};
  std::FILE* out_ = nullptr;
  char* outBuf_ = nullptr;
  size_t outLen_ = 0;
  std::unique_ptr<StdPrompter> prompter_;
};

struct LinesCase {
  const char* name;
  std::string input;
  std::vector<std::string> want;  // answers of successive ReadLine calls
};

class ReadLineCases : public PipedPrompter, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ReadLineCases, AnswersAreTheLinesWithoutTheirEndings) {
  type(GetParam().input);
  // Closing before the first read lets the final "" in a case stand for end of input, which
  // ReadLine reports as an empty answer.
  closeInput();
  for (const auto& want : GetParam().want) {
    auto line = prompter_->ReadLine("? ");
    ASSERT_TRUE(line) << line.error().message();
    EXPECT_EQ(*line, want);
  }
}

// The long case needs more than one read: its 5000 characters exceed the 4096-byte buffer, so the
// line is joined from pieces and "b" must survive in the remainder. In the case with repeated
// endings, the middle "" is a real empty line, not the end of input, as "y" still follows.
INSTANTIATE_TEST_SUITE_P(
    Piped, ReadLineCases,
    ::testing::Values(LinesCase{"CrLf", "abc\r\n", {"abc", ""}},
                      LinesCase{"NoFinalNewline", "abc", {"abc", ""}},
                      LinesCase{"ClosedInput", "", {"", ""}},
                      LinesCase{"TwoLinesInOneWrite", "first\nsecond\n", {"first", "second", ""}},
                      LinesCase{"EveryTrailingCrAndLf", "x\r\r\n\ny\n", {"x", "", "y"}},
                      LinesCase{"OtherSpaceKept", "  yes \t\n", {"  yes \t"}},
                      LinesCase{"LongerThanTheBuffer",
                                std::string(5000, 'a') + "\nb\n",
                                {std::string(5000, 'a'), "b"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PipedPrompter, PromptGoesToTheErrorStreamUnchanged) {
  type("ok\n");
  ASSERT_TRUE(prompter_->ReadLine("Trust it? [y/N]: "));
  EXPECT_EQ(written(), "Trust it? [y/N]: ");
}

TEST_F(PipedPrompter, ClosedInputIsEndOfInputForTheContextRead) {
  closeInput();
  auto line = prompter_->ReadLineContext(base::Context::Background().WithCancel(), "");
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().Is(ErrEOF));
}

TEST_F(PipedPrompter, PartialLineAtEndOfInputIsTheAnswerForTheContextRead) {
  type("abc");
  closeInput();
  auto line = prompter_->ReadLineContext(base::Context::Background().WithCancel(), "");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "abc");
}

TEST_F(PipedPrompter, PromptThatCannotBeWrittenIsTheError) {
  // A stream opened for reading refuses the write, so ReadLine fails at the prompt, before it
  // touches the input.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  StdPrompter prompter(fds_[0], readOnly);
  type("x\n");
  auto line = prompter.ReadLine("? ");
  std::fclose(readOnly);
  EXPECT_FALSE(line);
}

TEST_F(PipedPrompter, ContextEndingWhileWaitingConsumesNothing) {
  // The pipe is empty but open, so the wait can end only through the 20 ms deadline. The line
  // typed afterwards must reach the next read whole.
  auto line = prompter_->ReadLineContext(base::Context::Background().WithTimeout(20ms), "url: ");
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().Is(base::ErrDeadlineExceeded));

  type("next\n");
  auto after = prompter_->ReadLine("");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, "next");
}

TEST_F(PipedPrompter, CancelFromAnotherThreadEndsTheWaitAndLeavesInputInPlace) {
  auto ctx = base::Context::Background().WithCancel();
  // The cancel may come before or during the wait. Both give the same error, because the context
  // is checked before each poll.
  std::thread canceller([&] { ctx.Cancel(); });
  auto line = prompter_->ReadLineContext(ctx, "");
  canceller.join();
  ASSERT_FALSE(line);
  EXPECT_TRUE(line.error().Is(base::ErrCanceled));

  type("later\n");
  // Reads the pipe itself, so bytes the prompter had wrongly moved into its buffer would be absent
  // here.
  EXPECT_EQ(leftInPipe(), "later\n");
}

TEST_F(PipedPrompter, BufferedLineIsAnsweredWithoutWaiting) {
  type("one\ntwo\nthree\n");
  // One read takes all three lines, as they arrived in a single write and fit the buffer.
  ASSERT_EQ(*prompter_->ReadLine(""), "one");
  // The rest is already in the prompter's buffer: even a context that has ended gets it.
  auto ended = base::Context::Background().WithCancel();
  ended.Cancel();
  // Buffered data skips the wait, and with it the check of the context.
  auto second = prompter_->ReadLineContext(ended, "");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "two");
  EXPECT_EQ(leftInPipe(), "");
}

TEST_F(PipedPrompter, PasswordFromAPipeIsTheFirstLineWithOnlyThePromptWritten) {
  type("s3cret \r\nnext\n");
  auto secret = prompter_->ReadPassword("Password: ");
  ASSERT_TRUE(secret);
  // Input from a pipe goes through ReadLine, which strips the CR and LF but keeps the space before
  // them.
  EXPECT_EQ(*secret, "s3cret ");
  EXPECT_EQ(written(), "Password: ");
  EXPECT_EQ(*prompter_->ReadLine(""), "next");
}

TEST_F(PipedPrompter, PasswordFromAClosedPipeIsEmpty) {
  closeInput();
  // ReadLine turns end of input into an empty answer here, whereas a terminal read reports ErrEOF.
  auto secret = prompter_->ReadPassword("Password: ");
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, "");
}

// A pseudo-terminal: the prompter reads the slave side, the test types on the master side.
class TerminalPrompter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    out_ = open_memstream(&outBuf_, &outLen_);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
    std::fclose(out_);
    std::free(outBuf_);
  }
  bool echoOn() {
    struct termios t {};
    // The settings belong to the terminal and not to the descriptor, so this also sees changes
    // made by another thread or a child process.
    tcgetattr(slave_, &t);
    return (t.c_lflag & ECHO) != 0;
  }
  // Everything the terminal has shown so far (its echo), without waiting for more.
  std::string screen() {
    std::string shown;
    char buf[256];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    return shown;
  }

  int master_ = -1, slave_ = -1;
  std::FILE* out_ = nullptr;
  char* outBuf_ = nullptr;
  size_t outLen_ = 0;
};

TEST_F(TerminalPrompter, SecretIsNotEchoedAndANewlineFollows) {
  ASSERT_TRUE(IsTerminal(slave_));
  ASSERT_TRUE(echoOn());
  StdPrompter prompter(slave_, out_);
  output::Result<std::string> secret = std::string();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    secret = prompter.ReadPassword("Password: ");
    done = true;
  });
  // The terminal echoes as keys arrive, so type only once the prompter has switched echo off.
  while (echoOn() && !done) std::this_thread::yield();
  // Nothing has been typed yet, so a finished reader means that the prompt failed. The flag is set
  // after the result is stored, which makes the error readable here.
  ASSERT_FALSE(done) << secret.error().message();
  ASSERT_EQ(write(master_, "hunter2 \n", 9), 9);
  reader.join();
  ASSERT_TRUE(secret) << secret.error().message();
  // The space stays because a terminal secret loses just its final newline.
  EXPECT_EQ(*secret, "hunter2 ");
  EXPECT_EQ(screen().find("hunter2"), std::string::npos);
  std::fflush(out_);
  EXPECT_EQ(std::string(outBuf_, outLen_), "Password: \n");
  EXPECT_TRUE(echoOn());

  // Echo is back: what is typed now shows on the terminal.
  ASSERT_EQ(write(master_, "visible\n", 8), 8);
  EXPECT_EQ(*prompter.ReadLine(""), "visible");
  EXPECT_NE(screen().find("visible"), std::string::npos);
}

TEST_F(TerminalPrompter, EndOfInputOnTheTerminalIsAnErrorAndEchoComesBack) {
  StdPrompter prompter(slave_, out_);
  char eof = 4;  // Ctrl-D at the start of a line
  // Typed before the prompt starts: switching echo off with TCSANOW keeps pending input, so the
  // read still meets the Ctrl-D and returns 0 bytes.
  ASSERT_EQ(write(master_, &eof, 1), 1);
  auto secret = prompter.ReadPassword("Password: ");
  ASSERT_FALSE(secret);
  EXPECT_TRUE(secret.error().Is(ErrEOF));
  EXPECT_TRUE(echoOn());
}

TEST_F(TerminalPrompter, TerminatingSignalRestoresEchoBeforeTheProcessEnds) {
  pid_t child = fork();
  if (child == 0) {
    StdPrompter prompter(slave_, stderr);
    (void)prompter.ReadPassword("");
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the test
    // process.
    _exit(0);
  }
  // The child switches echo off once it is waiting for the secret.
  int status = 0;
  while (echoOn()) {
    // Zero means the child is still running. Without this check, a child that died early would
    // leave echo on and the loop would never end.
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child ended before asking";
    std::this_thread::yield();
  }
  // The handlers are installed before echo is switched off, so once echo is seen off the signal is
  // sure to meet them.
  ASSERT_EQ(kill(child, SIGTERM), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The handler puts the old action back and raises the signal again, so the child must die by it
  // and not reach _exit(0).
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(echoOn());
}

}  // namespace
}  // namespace quarn::auth
