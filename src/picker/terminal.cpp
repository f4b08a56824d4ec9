#include "picker/terminal.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>

#include "base/sys_error.hpp"

namespace quarn::picker {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kWrapOff = "\x1b[?7l";
constexpr std::string_view kWrapOn = "\x1b[?7h";
constexpr std::string_view kClearBelow = "\x1b[J";

// What the signal handler needs to give the terminal back. Only async-signal-safe calls touch
// these from the handler; one session at a time makes plain globals enough.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = std::size(kRestoreSignals);
volatile sig_atomic_t gInFd = -1;
volatile sig_atomic_t gOutFd = -1;
volatile sig_atomic_t gFrameLines = 0;
volatile sig_atomic_t gSignal = 0;
int gWakePipe[2] = {-1, -1};
bool gActive = false;
struct termios gSaved {};
struct sigaction gPrevious[kSignalCount] {};
bool gInstalled[kSignalCount] = {};

// "\r", then up over `lines` lines, then clear to the end of the screen: the cursor ends where
// the frame began and the frame is gone. Builds into a fixed buffer, as the signal handler
// must not allocate.
size_t eraseSequence(int lines, char* buf) {
  size_t n = 0;
  buf[n++] = '\r';
  if (lines > 0) {
    buf[n++] = '\x1b';
    buf[n++] = '[';
    char digits[12];
    size_t d = 0;
    for (int v = lines; v > 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0) buf[n++] = digits[--d];
    buf[n++] = 'A';
  }
  for (char c : kClearBelow) buf[n++] = c;
  return n;
}

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void restoreOnSignal(int sig) {
  int savedErrno = errno;
  int inFd = gInFd;
  if (inFd >= 0) tcsetattr(inFd, TCSANOW, &gSaved);
  gInFd = -1;
  int outFd = gOutFd;
  if (outFd >= 0) {
    char buf[64];
    size_t n = eraseSequence(gFrameLines, buf);
    for (char c : kShowCursor) buf[n++] = c;
    for (char c : kWrapOn) buf[n++] = c;
    (void)writeAll(outFd, std::string_view(buf, n));
  }
  gOutFd = -1;
  gSignal = sig;
  if (gWakePipe[1] >= 0) (void)::write(gWakePipe[1], "!", 1);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kRestoreSignals[i] == sig && gInstalled[i]) sigaction(sig, &gPrevious[i], nullptr);
  }
  // Blocked until this handler returns, then handled as it was before the picker started.
  raise(sig);
  errno = savedErrno;
}

// Holds the restoring signals back for a scope, so the handler never sees the frame half
// drawn or the session half closed; a signal that arrives meanwhile is handled afterwards.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRestoreSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

void restoreHandlers() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) sigaction(kRestoreSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
}

void closeWakePipe() {
  for (int& fd : gWakePipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

output::Status TerminalSession::Open() {
  if (open_) return {};
  if (gActive) return Fail(output::Errorf("another project picker is running"));
  SignalsHeld held;
  struct termios saved {};
  if (tcgetattr(inFd_, &saved) != 0) {
    return Fail(base::SysError("tcgetattr", "standard input", errno));
  }
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Fail(base::SysError("pipe", "signal wake-up", errno));
  }
  gActive = true;
  open_ = true;
  gSaved = saved;
  gSignal = 0;
  gFrameLines = 0;
  gInFd = inFd_;
  gOutFd = outFd_;
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction previous {};
    sigaction(kRestoreSignals[i], nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    gPrevious[i] = previous;
    struct sigaction action {};
    action.sa_handler = restoreOnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kRestoreSignals) sigaddset(&action.sa_mask, other);
    sigaction(kRestoreSignals[i], &action, nullptr);
    gInstalled[i] = true;
  }

  struct termios raw = saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on: the frame's newlines still start their lines at the left.
  if (tcsetattr(inFd_, TCSANOW, &raw) != 0) {
    int err = errno;
    (void)Close();
    return Fail(base::SysError("tcsetattr", "standard input", err));
  }
  return {};
}

output::Status TerminalSession::Draw(std::string_view frame) {
  if (!open_ || gSignal != 0) return {};
  SignalsHeld held;
  std::string out;
  if (!drawn_) {
    out += kHideCursor;
    out += kWrapOff;
  }
  char erase[32];
  out.append(erase, eraseSequence(lines_, erase));
  out += frame;
  drawn_ = true;
  int lines = 0;
  for (char c : frame) lines += c == '\n' ? 1 : 0;
  int err = writeAll(outFd_, out);
  // A partial write may have left some of the new frame; erasing the larger of the two
  // heights next time cannot leave stray lines.
  lines_ = err == 0 ? lines : std::max(lines, lines_);
  gFrameLines = lines_;
  if (err != 0) return Fail(base::SysError("write", "standard error", err));
  return {};
}

output::Status TerminalSession::Close() {
  if (!open_) return {};
  SignalsHeld held;
  open_ = false;
  int writeErr = 0;
  if (drawn_ && gSignal == 0) {
    char buf[64];
    size_t n = eraseSequence(lines_, buf);
    std::string out(buf, n);
    out += kShowCursor;
    out += kWrapOn;
    writeErr = writeAll(outFd_, out);
  }
  lines_ = 0;
  gFrameLines = 0;
  gOutFd = -1;
  gInFd = -1;
  int attrErr = tcsetattr(inFd_, TCSANOW, &gSaved) != 0 ? errno : 0;
  restoreHandlers();
  closeWakePipe();
  gActive = false;
  if (writeErr != 0) return Fail(base::SysError("write", "standard error", writeErr));
  if (attrErr != 0) return Fail(base::SysError("tcsetattr", "standard input", attrErr));
  return {};
}

int TerminalSession::wakeFd() const { return gWakePipe[0]; }

int TerminalSession::signal() const { return gSignal; }

}  // namespace quarn::picker
