#include "auth/result_inbox.hpp"

namespace quarn::auth {

bool ResultInbox::Offer(Source source, CallbackResult result) {
  {
    std::lock_guard lock(mu_);
    auto& slot = source == Source::Callback ? callback_ : paste_;
    if (slot) return false;
    slot = std::move(result);
  }
  cv_.notify_all();
  return true;
}

void ResultInbox::Nudge() {
  // Taking the lock orders the nudge after a waiter's look at its context, so it is not lost
  // between that look and the sleep.
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

std::optional<ResultInbox::Arrival> ResultInbox::Wait(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (callback_) return Arrival{Source::Callback, *callback_};
    if (paste_) return Arrival{Source::Paste, *paste_};
    if (ctx.Done()) return std::nullopt;
    if (auto deadline = ctx.Deadline()) {
      cv_.wait_until(lock, *deadline);
    } else {
      cv_.wait(lock);
    }
  }
}

std::optional<CallbackResult> ResultInbox::Peek(Source source) const {
  std::lock_guard lock(mu_);
  return source == Source::Callback ? callback_ : paste_;
}

}  // namespace quarn::auth
