/*
 * Spreads the calls over the calling thread and its helpers through one shared counter, and holds
 * exceptions back until every helper is joined.
 */
#include "base/side_by_side.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace quarn::base {

void SideBySide(const std::vector<std::function<void()>>& calls, size_t maxThreads) {
  std::vector<std::exception_ptr> thrown(calls.size());
  std::atomic<size_t> next{0};
  // Each thread takes the next call not yet taken until none is left.
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < calls.size();) {
      try {
        calls[i]();
      } catch (...) {
        // Each slot has a single writer, so no lock is needed.
        thrown[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  // 20 calls with maxThreads 3 give 3 - 1 = 2 helpers; no calls give 0 - 0, so the unsigned value
  // cannot wrap.
  const size_t helpers =
      std::min(calls.size(), std::max<size_t>(maxThreads, 1)) - (calls.empty() ? 0 : 1);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : threads) t.join();
  for (auto& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace quarn::base
