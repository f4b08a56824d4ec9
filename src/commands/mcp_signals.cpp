#include "commands/mcp_signals.hpp"

#include <pthread.h>
#include <unistd.h>

namespace quarn::commands {

SignalWatch::SignalWatch(base::Context ctx, mcp::LineWriter& out, std::chrono::milliseconds grace)
    : ctx_(std::move(ctx)), out_(out), grace_(grace) {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  thread_ = std::thread([this] { watch(); });
}

void SignalWatch::watch() {
  int sig = 0;
  while (sigwait(&set_, &sig) != 0) {
  }
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  ctx_.Cancel();
  if (stopped_.wait_for(lock, grace_, [this] { return stopping_; })) return;
  lock.unlock();
  out_.Seal(kWriteWait);
  // Nothing is left to flush: every answer is flushed whole as it is written, and the
  // destructors of a session cut short have nothing to say.
  ::_exit(0);
}

SignalWatch::~SignalWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // Wakes the thread while it still waits for a signal; once it no longer does, this one stays
  // pending on it and goes with it.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
  // A signal sent to the process while it stopped would end it by the signal's default action
  // once unblocked; the session it was meant to end has ended, so it is taken here.
  const timespec now{};
  while (sigtimedwait(&set_, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace quarn::commands
