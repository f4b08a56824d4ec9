/*
 * Checks both branches of SysError: absence matches the sentinel through Is, while another errno
 * gives a lower-case reason and does not match.
 */
#include "base/sys_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace quarn::base {
namespace {

TEST(SysError, MarksAbsenceWithSentinel) {
  auto missing = SysError("open", "/x", ENOENT);
  EXPECT_EQ(missing.message(), "open /x: no such file or directory");
  EXPECT_TRUE(missing.Is(ErrNotExist));
  auto denied = SysError("open", "/x", EACCES);
  EXPECT_EQ(denied.message(), "open /x: permission denied");
  EXPECT_FALSE(denied.Is(ErrNotExist));
}

}  // namespace
}  // namespace quarn::base
