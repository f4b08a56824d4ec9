/*
 * Keeps each context as a shared node that points to its parent, so cancelling marks a single node
 * and yet reaches every descendant. The queries walk from a context's own node up to the root and
 * combine what they find there. Blocking waits poll the eventfds gathered on the same walk, with a
 * time limit taken from the nearest deadline.
 */
#include "base/context.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace quarn::base {

const output::Sentinel ErrCanceled{"context canceled"};
const output::Sentinel ErrDeadlineExceeded{"context deadline exceeded"};

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> canceled{false};
  int fd = -1;  // eventfd, only for cancellable contexts

  // A child's state holds its parent's, so the descriptors from WakeFds() stay open as long as the
  // context they were asked of, or a copy of it, exists.
  ~State() {
    if (fd >= 0) close(fd);
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline;
  return Context(child);
}

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return Context(child);
}

void Context::Cancel() const {
  // The flag is set before the descriptor is written, so a waiter woken by it finds Done() true.
  // Nothing here reads the counter back, so it stays readable for later waiters too.
  if (state_->canceled.exchange(true)) return;
  if (state_->fd >= 0) {
    uint64_t one = 1;
    // The counter only needs to become non-zero; a full counter is already readable.
    [[maybe_unused]] auto n = write(state_->fd, &one, sizeof one);
  }
}

bool Context::Done() const { return Err().has_value(); }

std::optional<output::Error> Context::Err() const {
  auto now = Clock::now();
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    // The nearest ended node gives the reason, and within one node cancellation goes before the
    // deadline.
    if (s->canceled.load()) return output::Error(ErrCanceled);
    if (s->deadline && now >= *s->deadline) return output::Error(ErrDeadlineExceeded);
  }
  return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!earliest || *s->deadline < *earliest)) earliest = s->deadline;
  }
  return earliest;
}

std::optional<std::chrono::milliseconds> Context::Remaining() const {
  auto deadline = Deadline();
  if (!deadline) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

std::vector<int> Context::WakeFds() const {
  std::vector<int> fds;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->fd >= 0) fds.push_back(s->fd);
  }
  return fds;
}

bool Context::Wait(std::chrono::milliseconds timeout) const {
  auto until = Clock::now() + timeout;
  for (;;) {
    if (Done()) return true;
    auto now = Clock::now();
    if (now >= until) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    // Both limits are rounded up to whole milliseconds, so the last fraction before a deadline is
    // slept through instead of spinning on zero timeouts. Without descriptors, poll simply sleeps.
    if (auto remaining = Remaining()) left = std::min(left, *remaining);
    std::vector<pollfd> fds;
    for (int fd : WakeFds()) fds.push_back(pollfd{fd, POLLIN, 0});
    int rc =
        poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (rc < 0 && errno != EINTR) return Done();
  }
}

}  // namespace quarn::base
