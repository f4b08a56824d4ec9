/*
 * Checks Pick at its descriptor boundary. With a pipe or a plain file on one side it must refuse
 * before touching the other, so these tests compare bytes written and terminal modes. With a
 * pseudo-terminal on both sides, Pick blocks in its key loop on a second thread while the test
 * acts as the terminal at the master end. That conversation is kept in step by waiting for text of
 * a drawn frame before the next key or hang-up.
 */
#include "picker/picker.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "picker/test_support.hpp"

namespace quarn::picker {
namespace {

using testing::project;

// Owns one descriptor and closes it once, which is why copying is disabled; -1 means it holds
// none. reset() lets a test close an end early, and the destructor then does nothing.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pty {
  Fd master;
  Fd slave;
};

// O_NOCTTY keeps the pair from becoming the test process's controlling terminal, so closing the
// master later does not hang up the test itself.
Pty openPty() {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(m, 0);
  EXPECT_EQ(::grantpt(m), 0);
  EXPECT_EQ(::unlockpt(m), 0);
  int s = ::open(::ptsname(m), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(s, 0);
  // Fd can be neither copied nor moved; this works because both members are built in place.
  return Pty{Fd(m), Fd(s)};
}

// Everything readable on the descriptor right now.
std::string drain(int fd) {
  std::string out;
  char buf[512];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // At end of file poll keeps reporting the descriptor, so an empty read has to end the loop.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Equal positions sort by title: Backend, Frontend, then the create row, hence "1/3" at the start.
const std::vector<client::Project> kProjects = {project(1, "Backend"), project(2, "Frontend")};

TEST(PickWithoutTerminal, InputFromAPipeDrawsNothing) {
  int in[2], err[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(err), 0);
  Fd inRead(in[0]), inWrite(in[1]), errRead(err[0]), errWrite(err[1]);
  auto result = Pick(kProjects, inRead.get(), errWrite.get());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrNotATerminal));
  EXPECT_EQ(result.error().message(), "not a terminal");
  errWrite.reset();
  EXPECT_EQ(drain(errRead.get()), "");
}

TEST(PickWithoutTerminal, ErrorToAFileDrawsNothingAndLeavesTheTerminalAlone) {
  Pty pty = openPty();
  struct termios before {};
  ASSERT_EQ(tcgetattr(pty.slave.get(), &before), 0);
  char path[] = "/tmp/picker-stderr-XXXXXX";
  Fd file(::mkstemp(path));
  ASSERT_GE(file.get(), 0);
  ::unlink(path);

  auto result = Pick(kProjects, pty.slave.get(), file.get());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrNotATerminal));
  // The end offset is the file's size, so 0 means nothing was written.
  EXPECT_EQ(::lseek(file.get(), 0, SEEK_END), 0);
  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PickWithoutTerminal, InputFromAPipeLeavesTheTerminalUntouched) {
  Pty pty = openPty();
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  Fd inRead(in[0]), inWrite(in[1]);
  auto result = Pick(kProjects, inRead.get(), pty.slave.get());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(ErrNotATerminal));
  EXPECT_EQ(drain(pty.master.get()), "");
}

// Reads the terminal's output until it contains the text.
bool awaitOutput(int master, const std::string& text, std::string& seen) {
  // Gives up after 500 turns of at most 20 ms, about 10 seconds. Text already in seen counts at
  // once, so later calls must wait for something earlier frames did not contain.
  for (int i = 0; i < 500 && seen.find(text) == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[512];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  return seen.find(text) != std::string::npos;
}

TEST(PickOnTerminal, HangUpEndsThePickerWithAnError) {
  Pty pty = openPty();
  auto picking = std::async(std::launch::async,
                            [&] { return Pick(kProjects, pty.slave.get(), pty.slave.get()); });
  std::string seen;
  ASSERT_TRUE(awaitOutput(pty.master.get(), "esc cancel", seen));
  // Closing the only master hangs up the terminal under the running picker, which must report a
  // failure and not a cancel.
  pty.master.reset();
  auto result = picking.get();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().Is(ErrCanceled));
  EXPECT_TRUE(result.error().message().starts_with("run project picker: "))
      << result.error().message();
}

TEST(PickOnTerminal, KeysFromTheTerminalPickAndTheModesComeBack) {
  Pty pty = openPty();
  struct termios before {};
  ASSERT_EQ(tcgetattr(pty.slave.get(), &before), 0);
  auto picking = std::async(std::launch::async,
                            [&] { return Pick(kProjects, pty.slave.get(), pty.slave.get()); });
  std::string seen;
  ASSERT_TRUE(awaitOutput(pty.master.get(), "1/3", seen));
  // "f", Enter: only Frontend and the create row are left, and Enter picks Frontend.
  ASSERT_EQ(::write(pty.master.get(), "f", 1), 1);
  // Proves the filter has been applied before Enter is sent.
  ASSERT_TRUE(awaitOutput(pty.master.get(), "1/2", seen));
  // Raw mode clears ICRNL, so Enter reaches the picker as a carriage return.
  ASSERT_EQ(::write(pty.master.get(), "\r", 1), 1);
  auto result = picking.get();
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_TRUE(result->Project.has_value());
  EXPECT_EQ(result->Project->ID, 2);
  EXPECT_FALSE(result->CreateNew);
  // The frame is cleared and the cursor shown again at the end.
  ASSERT_TRUE(awaitOutput(pty.master.get(), "\x1b[?25h", seen));
  // Four lines up is the height of the last frame: its two rows and two further lines.
  EXPECT_NE(seen.find("\r\x1b[4A\x1b[J\x1b[?25h"), std::string::npos);
  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
}  // namespace quarn::picker
