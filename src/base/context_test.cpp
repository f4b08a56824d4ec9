/*
 * Checks that an end travels from a context down to its children and not upwards, and that Wait
 * notices it long before its own timeout.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenAndWakesWaiters) {
  Context root = Context::Background();
  Context parent = root.WithCancel();
  Context child = parent.WithTimeout(1h);
  EXPECT_FALSE(child.Done());
  // The cancel may land before or during the Wait below; both orders must end it.
  std::thread canceller([&] { parent.Cancel(); });
  EXPECT_TRUE(child.Wait(10s));
  canceller.join();
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->Is(ErrCanceled));
  EXPECT_FALSE(root.Done());
}

TEST(ContextTest, DeadlineEndsTheContextAndTheEarliestOneWins) {
  Context outer = Context::Background().WithTimeout(20ms);
  Context inner = outer.WithTimeout(1h);
  ASSERT_TRUE(inner.Remaining());
  EXPECT_LE(*inner.Remaining(), 20ms);
  EXPECT_TRUE(inner.Wait(10s));
  EXPECT_TRUE(inner.Err()->Is(ErrDeadlineExceeded));
  // With neither deadline nor descriptor, the timeout alone ends this Wait.
  EXPECT_FALSE(Context::Background().Wait(1ms));
}

}  // namespace
}  // namespace quarn::base
