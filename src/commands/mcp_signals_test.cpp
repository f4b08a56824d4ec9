#include "commands/mcp_signals.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace quarn::commands {
namespace {

using namespace std::chrono_literals;

// Given a session whose work never looks at its context, while answers of a mebibyte go out
// one after another, SIGTERM should still end the process, with status 0, and the output
// should end after a whole answer.
TEST(SignalWatchTest, EndsTheProcessWhateverTheSessionIsDoing) {
  constexpr size_t kAnswer = size_t{1} << 20;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Nothing of this program's own output may be copied into the child's.
  std::cout.flush();
  std::fflush(stdout);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    mcp::LineWriter out(std::cout);
    base::Context ctx = base::Context::Background().WithCancel();
    SignalWatch watch(ctx, out, 50ms);
    std::thread([&] {
      const std::string answer(kAnswer - 1, 'x');
      for (;;) {
        if (!out.Write(answer)) ::_exit(3);
      }
    }).detach();
    ::kill(::getpid(), SIGTERM);
    // Work that ignores the context; a process still here after it has failed the test.
    std::this_thread::sleep_for(30s);
    ::_exit(4);
  }
  ::close(fds[1]);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got.size() % kAnswer, 0u) << "the output ends inside an answer";
  for (size_t at = kAnswer - 1; at < got.size(); at += kAnswer) {
    ASSERT_EQ(got[at], '\n') << at;
  }
}

}  // namespace
}  // namespace quarn::commands
