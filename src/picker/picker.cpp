#include "picker/picker.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/sys_error.hpp"
#include "picker/keys.hpp"
#include "picker/model.hpp"
#include "picker/terminal.hpp"

namespace quarn::picker {

const output::Sentinel ErrCanceled{"selection canceled"};
const output::Sentinel ErrNotATerminal{"not a terminal"};

namespace {

// How long the bytes of one key may take to arrive: an ESC with nothing after it for this long
// is the Esc key, not the start of an arrow key's sequence.
constexpr int kEscapeWaitMs = 50;

enum class Wait { Input, Timeout, Interrupted };

// Waits for input, the time limit (-1: none) or a signal.
output::Result<Wait> waitForInput(TerminalSession& session, int inFd, int timeoutMs) {
  struct pollfd fds[2] = {{inFd, POLLIN, 0}, {session.wakeFd(), POLLIN, 0}};
  int n = ::poll(fds, 2, timeoutMs);
  if (session.signal() != 0) {
    return Fail(output::Wrapf(ErrCanceled,
                              fmt::format("interrupted by SIG{}", sigabbrev_np(session.signal()))));
  }
  if (n < 0) {
    if (errno == EINTR) return Wait::Interrupted;
    return Fail(base::SysError("poll", "standard input", errno));
  }
  if (n == 0) return Wait::Timeout;
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return Wait::Input;
  return Wait::Interrupted;
}

// Feeds key presses to the model and redraws after each batch, until the model is done.
output::Status runLoop(Model& model, TerminalSession& session, int inFd) {
  if (auto st = session.Draw(model.View()); !st) return st;
  std::string pending;
  for (;;) {
    QUARN_TRY(auto waited, waitForInput(session, inFd, pending.empty() ? -1 : kEscapeWaitMs));
    if (waited == Wait::Interrupted) continue;
    if (waited == Wait::Input) {
      char buf[256];
      ssize_t n = ::read(inFd, buf, sizeof buf);
      if (n == 0) return Fail(output::Errorf("terminal input closed"));
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Fail(base::SysError("read", "standard input", errno));
      }
      pending.append(buf, static_cast<size_t>(n));
    }
    // Nothing more came in time for an unfinished sequence: take it as it stands.
    bool final = waited == Wait::Timeout;
    bool changed = false;
    while (!pending.empty()) {
      Decoded d = decodeKey(pending, final);
      if (d.consumed == 0) break;
      pending.erase(0, d.consumed);
      if (model.Update(d.key)) return {};
      changed = true;
    }
    if (changed) {
      if (auto st = session.Draw(model.View()); !st) return st;
    }
  }
}

}  // namespace

output::Result<Result> Pick(std::span<const client::Project> projects) {
  return Pick(projects, STDIN_FILENO, STDERR_FILENO);
}

output::Result<Result> Pick(std::span<const client::Project> projects, int inFd, int errFd) {
  if (isatty(inFd) != 1 || isatty(errFd) != 1) return Fail(ErrNotATerminal);
  Model model(projects);
  TerminalSession session(inFd, errFd);
  output::Status st = session.Open();
  if (st) st = runLoop(model, session, inFd);
  output::Status closed = session.Close();
  if (st && !closed) st = std::move(closed);
  if (!st) return Fail(output::Wrapf(std::move(st.error()), "run project picker"));

  if (model.canceled()) return Fail(ErrCanceled);
  Result result;
  if (model.createNew()) {
    result.CreateNew = true;
  } else if (model.result() != nullptr) {
    result.Project = *model.result();
  }
  return result;
}

}  // namespace quarn::picker
