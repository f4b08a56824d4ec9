// How `quarn mcp` ends on SIGINT and SIGTERM, the signals hosts stop a stdio server with.
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/context.hpp"
#include "mcp/line_writer.hpp"

namespace quarn::commands {

// Turns SIGINT and SIGTERM into the end of the session. The signal cancels the session's
// context, so that a call in flight stops and the server returns as at the end of its input.
// Work that does not look at the context in time (the parse of a large message, a library
// call that waits on a clock of its own) is not waited for: after the grace the process exits
// from the watching thread, once the answer being written, if any, is out whole. Either way
// the exit status is 0, as when the host closes the input: the host asked the server to stop,
// and it did.
class SignalWatch {
 public:
  static constexpr std::chrono::milliseconds kGrace{250};
  // How long an answer being written may hold up the exit: a host that stopped reading
  // would hold it for ever.
  static constexpr std::chrono::milliseconds kWriteWait{500};

  // Blocks the two signals in the calling thread, and so in every thread it starts later.
  SignalWatch(base::Context ctx, mcp::LineWriter& out, std::chrono::milliseconds grace = kGrace);
  // Stops watching; a signal that comes from here on is dropped with the session.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch();

  base::Context ctx_;
  mcp::LineWriter& out_;
  std::chrono::milliseconds grace_;
  sigset_t set_{};
  sigset_t previous_{};
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quarn::commands
