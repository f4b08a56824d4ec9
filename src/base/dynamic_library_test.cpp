/*
 * Runs the lookup against the C library, which the process already has loaded, and against names
 * that do not exist.
 */
#include "base/dynamic_library.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace quarn::base {
namespace {

TEST(LoadFunctions, FindsEveryNameInOrder) {
  auto at = LoadFunctions("libc.so.6", {"getpid", "getppid"});
  ASSERT_TRUE(at) << at.error().message();
  ASSERT_EQ(at->size(), 2u);
  // Calling through the pointers shows the order: swapped entries would return the parent's id
  // here.
  EXPECT_EQ(reinterpret_cast<decltype(&::getpid)>((*at)[0])(), getpid());
  EXPECT_EQ(reinterpret_cast<decltype(&::getppid)>((*at)[1])(), getppid());
}

TEST(LoadFunctions, SaysWhatIsMissing) {
  struct Case {
    const char* soname;
    const char* name;
    const char* message;
  };
  for (const auto& c : {
           Case{"libquarn-absent.so.9", "f", "libquarn-absent.so.9 is not installed"},
           Case{"libc.so.6", "quarn_no_such_function", "libc.so.6 lacks quarn_no_such_function"},
       }) {
    // "getpid" resolves, so in the libc case the message must name the second function.
    auto at = LoadFunctions(c.soname, {"getpid", c.name});
    ASSERT_FALSE(at) << c.soname;
    EXPECT_EQ(at.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quarn::base
