// Waiting on a non-blocking socket of the loopback server: every wait of a connection goes
// through here, bounded by a deadline and ended early by the server's stop or cut-off signals,
// so no thread of the server can sit in recv, send or accept beyond its limits.
#pragma once

#include <chrono>
#include <vector>

namespace quarn::auth {

using SocketClock = std::chrono::steady_clock;

// Waits until fd reports one of events (POLLIN, POLLOUT), an abort descriptor becomes
// readable, or the deadline passes. True only in the first case; when fd and an abort
// descriptor are ready at once, readyFirst decides. A hang-up or error on fd counts as ready,
// so the next read or write sees it.
bool waitSocket(int fd, short events, SocketClock::time_point deadline,
                const std::vector<int>& abortFds, bool readyFirst = false);

}  // namespace quarn::auth
