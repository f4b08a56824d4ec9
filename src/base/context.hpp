// A cancellation signal and an optional deadline, shared by everything that waits: server
// calls, child processes, the cancellable read of standard input and the browser
// authorisation. A child context ends when its parent ends, when it is cancelled, or at its
// own deadline, whichever comes first.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "output/error.hpp"

namespace quarn::base {

extern const output::Sentinel ErrCanceled;          // "context canceled"
extern const output::Sentinel ErrDeadlineExceeded;  // "context deadline exceeded"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that never ends.
  static Context Background();

  // A child that also ends at the deadline.
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const {
    return WithDeadline(Clock::now() + timeout);
  }
  // A child that ends when Cancel is called on it (or on a copy of it).
  Context WithCancel() const;

  // Ends this context and every context derived from it. Safe from any thread and from
  // signal handlers' threads; cancelling twice does nothing more.
  void Cancel() const;

  // Whether the context has ended, by cancellation or deadline.
  bool Done() const;
  // Why it ended: ErrCanceled or ErrDeadlineExceeded; an empty optional while it runs.
  std::optional<output::Error> Err() const;
  // The earliest deadline of this context and its parents.
  std::optional<Clock::time_point> Deadline() const;
  // Time left until the deadline (zero when passed), or empty without deadline.
  std::optional<std::chrono::milliseconds> Remaining() const;

  // Descriptors that become readable when a cancellation reaches this context (its own and
  // its parents'). Waiters poll them together with what they wait for, with a time limit
  // from Remaining().
  std::vector<int> WakeFds() const;

  // Blocks until the context ends or the timeout passes; returns Done().
  bool Wait(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quarn::base
