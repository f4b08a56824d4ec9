// Where the two sources of an authorization result meet the caller that waits for them: the
// loopback callback server and the paste reader each deliver into a slot of their own that
// holds one result and never makes the deliverer wait; the caller sleeps on one condition
// variable until either slot is filled or its context ends.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "auth/callback.hpp"
#include "base/context.hpp"

namespace quarn::auth {

class ResultInbox {
 public:
  enum class Source { Callback, Paste };
  struct Arrival {
    Source source;
    CallbackResult result;
  };

  // The first result of a source is kept and later ones are dropped; returns whether this one
  // was kept.
  bool Offer(Source source, CallbackResult result);

  // Wakes the waiting caller so it looks at its context again. Whoever notices the end of that
  // context (the paste reader does) calls this, since a condition variable cannot watch it.
  void Nudge();

  // Blocks until a result is there (the callback's first when both are) or ctx has ended, and
  // wakes at ctx's deadline without being nudged. Empty when ctx ended first.
  std::optional<Arrival> Wait(const base::Context& ctx);

  // The kept result of a source, if any.
  std::optional<CallbackResult> Peek(Source source) const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<CallbackResult> callback_;
  std::optional<CallbackResult> paste_;
};

}  // namespace quarn::auth
