/*
 * Polls one socket together with the abort descriptors, working out the time left afresh in each
 * round so that interruptions do not stretch the deadline.
 */
#include "auth/socket_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace quarn::auth {

bool waitSocket(int fd, short events, SocketClock::time_point deadline,
                const std::vector<int>& abortFds, bool readyFirst) {
  std::vector<pollfd> fds{pollfd{fd, events, 0}};
  for (int a : abortFds) fds.push_back(pollfd{a, POLLIN, 0});
  for (;;) {
    // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    if (left <= 0) return false;
    for (pollfd& p : fds) p.revents = 0;
    const int rc = poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Any returned event counts, POLLERR and POLLHUP included, which poll reports without being
    // asked.
    const bool ready = fds[0].revents != 0;
    if (readyFirst && ready) return true;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) return false;
    }
    if (ready) return true;
  }
}

}  // namespace quarn::auth
