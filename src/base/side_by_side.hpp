// Independent calls run at the same time, for commands whose requests do not wait for each
// other's answers: each call on a thread of its own, sharing the command's client (whose
// requests travel side by side over its connections).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace quarn::base {

// Calls at once at most, the calling thread among them: as many as the client keeps
// connections, so that none waits for another's connection.
inline constexpr size_t maxSideBySide = 8;

// Runs every call, at most maxThreads at once (the calling thread is one of them), and
// returns once all have ended. Calls are started in the order given. Where no thread can be
// started, the calls left run on the threads there are. An exception from a call is rethrown
// here once every call has ended (the first one, in the order of the calls).
void SideBySide(const std::vector<std::function<void()>>& calls, size_t maxThreads = maxSideBySide);

}  // namespace quarn::base
