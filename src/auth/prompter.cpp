#include "auth/prompter.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/sys_error.hpp"

namespace quarn::auth {

const output::Sentinel ErrEOF{"EOF"};

namespace {

// What the signal handler needs to give the terminal its echo back while a secret is read.
// One secret is read at a time in a process, so plain globals suffice.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = std::size(kRestoreSignals);
volatile sig_atomic_t gEchoFd = -1;
volatile sig_atomic_t gInterrupted = 0;
struct termios gSavedTermios {};
struct sigaction gPreviousActions[kSignalCount] {};
bool gInstalled[kSignalCount] = {};

// Puts the terminal back, then lets the signal do what it did before the password prompt:
// with the default action the process ends by that signal, with the terminal usable.
void restoreTerminalAndReraise(int sig) {
  int fd = gEchoFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSavedTermios);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == sig) sigaction(sig, &gPreviousActions[i], nullptr);
  }
  gInterrupted = sig;
  raise(sig);
}

// Installs the restoring handler for the terminating signals the process does not ignore,
// and removes it again (with echo restored) when it goes out of scope.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {}
  ~EchoOff() { restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  output::Status start() {
    struct termios saved {};
    if (tcgetattr(fd_, &saved) != 0)
      return Fail(base::SysError("tcgetattr", "standard input", errno));
    gSavedTermios = saved;
    gInterrupted = 0;
    gEchoFd = fd_;
    active_ = true;
    for (size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction previous {};
      sigaction(kRestoreSignals[i], nullptr, &previous);
      if (previous.sa_handler == SIG_IGN) continue;
      gPreviousActions[i] = previous;
      struct sigaction action {};
      action.sa_handler = restoreTerminalAndReraise;
      sigemptyset(&action.sa_mask);
      // No SA_RESTART: an interrupted read returns, so the prompt can give up.
      action.sa_flags = 0;
      sigaction(kRestoreSignals[i], &action, nullptr);
      gInstalled[i] = true;
    }
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ISIG;
    quiet.c_iflag |= ICRNL;
    if (tcsetattr(fd_, TCSANOW, &quiet) != 0) {
      return Fail(base::SysError("tcsetattr", "standard input", errno));
    }
    return {};
  }

 private:
  void restore() {
    if (!active_) return;
    active_ = false;
    tcsetattr(fd_, TCSANOW, &gSavedTermios);
    gEchoFd = -1;
    for (size_t i = 0; i < kSignalCount; ++i) {
      if (gInstalled[i]) sigaction(kRestoreSignals[i], &gPreviousActions[i], nullptr);
      gInstalled[i] = false;
    }
  }

  int fd_;
  bool active_ = false;
};

bool canEnd(const base::Context& ctx) {
  return ctx.Deadline().has_value() || !ctx.WakeFds().empty();
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::unique_ptr<StdPrompter> NewStdPrompter() { return std::make_unique<StdPrompter>(); }

output::Status StdPrompter::writePrompt(std::string_view prompt) {
  if (prompt.empty()) return {};
  if (std::fwrite(prompt.data(), 1, prompt.size(), out_) != prompt.size() ||
      std::fflush(out_) != 0) {
    int err = errno != 0 ? errno : EIO;
    std::clearerr(out_);
    return Fail(base::SysError("write", "standard error", err));
  }
  return {};
}

output::Status StdPrompter::waitForStdin(const base::Context& ctx) {
  for (;;) {
    if (auto err = ctx.Err()) return Fail(std::move(*err));
    std::vector<pollfd> fds{pollfd{in_, POLLIN, 0}};
    for (int fd : ctx.WakeFds()) fds.push_back(pollfd{fd, POLLIN, 0});
    int timeout = -1;
    if (auto left = ctx.Remaining()) {
      timeout = static_cast<int>(std::min<int64_t>(left->count(), 1 << 30));
    }
    int rc = poll(fds.data(), fds.size(), timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Fail(base::SysError("poll", "standard input", errno));
    }
    // Readable, closed, failed, or not a descriptor poll can watch: the read that follows
    // finds out which, so the wait is over either way.
    if (fds[0].revents != 0) return {};
  }
}

output::Result<std::string> StdPrompter::readRawLine() {
  std::string line;
  for (;;) {
    if (buffered()) {
      const char* begin = buf_.data() + start_;
      const char* end = buf_.data() + end_;
      const char* newline = std::find(begin, end, '\n');
      if (newline != end) {
        line.append(begin, newline + 1);
        start_ += static_cast<size_t>(newline + 1 - begin);
        return line;
      }
      line.append(begin, end);
      start_ = end_ = 0;
    }
    ssize_t n = ::read(in_, buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR && gInterrupted == 0) continue;
      if (errno == EINTR) return Fail(output::Errorf("read standard input: interrupted"));
      return Fail(base::SysError("read", "standard input", errno));
    }
    if (n == 0) {
      if (line.empty()) return Fail(output::Error(ErrEOF));
      return line;
    }
    start_ = 0;
    end_ = static_cast<size_t>(n);
  }
}

output::Result<std::string> StdPrompter::ReadLineContext(const base::Context& ctx,
                                                         std::string_view prompt) {
  QUARN_TRY_STATUS(writePrompt(prompt));
  if (!buffered() && canEnd(ctx)) {
    QUARN_TRY_STATUS(waitForStdin(ctx));
  }
  auto line = readRawLine();
  if (!line) return line;
  size_t keep = line->find_last_not_of("\r\n");
  line->resize(keep == std::string::npos ? 0 : keep + 1);
  return line;
}

output::Result<std::string> StdPrompter::ReadLine(std::string_view prompt) {
  auto line = ReadLineContext(base::Context::Background(), prompt);
  if (!line && line.error().Is(ErrEOF)) return std::string();
  return line;
}

output::Result<std::string> StdPrompter::readSecretFromTerminal() {
  EchoOff echoOff(in_);
  QUARN_TRY_STATUS(echoOff.start());
  auto secret = readRawLine();
  if (secret && !secret->empty() && secret->back() == '\n') secret->pop_back();
  return secret;
}

output::Result<std::string> StdPrompter::ReadPassword(std::string_view prompt) {
  QUARN_TRY_STATUS(writePrompt(prompt));
  if (!IsTerminal(in_)) return ReadLine("");
  auto secret = readSecretFromTerminal();
  // The Enter that ended the secret was not echoed; move the cursor on for the next output.
  std::fputc('\n', out_);
  std::fflush(out_);
  return secret;
}

}  // namespace quarn::auth
