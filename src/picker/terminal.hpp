// The picker's hold on the terminal: raw input on the input terminal and an inline frame
// drawn on the output terminal, both given back on every way out, terminating signals
// included.
#pragma once

#include <string_view>

#include "output/error.hpp"

namespace quarn::picker {

// Raw mode on `inFd` and the frame on `outFd` for the life of the object. While it is active,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT first put the terminal back (modes, frame cleared,
// cursor shown) and then take their previous course, which ends the process unless the
// program handles them; wakeFd() tells the loop about it in that case. One session at a time.
class TerminalSession {
 public:
  TerminalSession(int inFd, int outFd) : inFd_(inFd), outFd_(outFd) {}
  ~TerminalSession() { (void)Close(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Saves the input terminal's modes, installs the signal handlers and switches to raw input:
  // no echo, no line editing, no signals from Ctrl+C or Ctrl+Z, CR not turned into LF.
  output::Status Open();
  // Replaces the frame on screen with this one (every line ended by a newline), drawn in
  // place below the line the session started on. The cursor is hidden and long lines are cut
  // at the right edge instead of wrapping, so the frame's height is its number of lines.
  output::Status Draw(std::string_view frame);
  // Clears the frame, shows the cursor, and restores the modes and signal handlers. Safe to
  // call more than once.
  output::Status Close();

  // Readable once one of the signals has arrived.
  int wakeFd() const;
  // The signal that arrived while the session was open, or 0.
  int signal() const;

 private:
  int inFd_;
  int outFd_;
  bool open_ = false;
  bool drawn_ = false;
  int lines_ = 0;  // lines of the frame on screen
};

}  // namespace quarn::picker
