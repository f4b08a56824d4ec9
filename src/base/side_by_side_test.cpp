#include "base/side_by_side.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quarn::base {
namespace {

// Far longer than any step of a test takes; only reached when the code under test is wrong.
constexpr auto kPatience = std::chrono::seconds(60);

// Given calls that each wait until all of them have started, every call should see the others
// start: they run at the same time, not one after another.
TEST(SideBySide, TheCallsRunAtTheSameTime) {
  constexpr size_t kCalls = maxSideBySide;
  std::mutex mu;
  std::condition_variable cv;
  size_t started = 0;
  std::vector<bool> sawAll(kCalls, false);
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < kCalls; ++i) {
    calls.emplace_back([&, i] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      sawAll[i] = cv.wait_for(lock, kPatience, [&] { return started == kCalls; });
    });
  }
  SideBySide(calls);
  EXPECT_EQ(sawAll, std::vector<bool>(kCalls, true));
}

// Given more calls than threads, every call should still run once, never more than the
// threads at a time.
TEST(SideBySide, MoreCallsThanThreadsAllRunAFewAtATime) {
  std::mutex mu;
  int running = 0;
  int most = 0;
  std::vector<int> ran(20, 0);
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < ran.size(); ++i) {
    calls.emplace_back([&, i] {
      {
        std::lock_guard lock(mu);
        most = std::max(most, ++running);
        ++ran[i];
      }
      std::lock_guard lock(mu);
      --running;
    });
  }
  SideBySide(calls, 3);
  EXPECT_EQ(ran, std::vector<int>(20, 1));
  EXPECT_LE(most, 3);
  SideBySide({});
}

// Given a call that throws, the others should still run to their end, and the exception
// should reach the caller afterwards.
TEST(SideBySide, AnExceptionReachesTheCallerOnceEveryCallEnded) {
  std::mutex mu;
  int ended = 0;
  std::vector<std::function<void()>> calls{[] { throw std::runtime_error("first"); }};
  for (int i = 0; i < 5; ++i) {
    calls.emplace_back([&] {
      std::lock_guard lock(mu);
      ++ended;
    });
  }
  EXPECT_THROW(SideBySide(calls), std::runtime_error);
  EXPECT_EQ(ended, 5);
}

}  // namespace
}  // namespace quarn::base
