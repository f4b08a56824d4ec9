/*
 * Checks the path functions against a table of inputs, then checks Abs against the real working
 * directory.
 */
#include "fsutil/path.hpp"

#include <gtest/gtest.h>

namespace quarn::fsutil {
namespace {

TEST(Path, CleanDirBaseJoin) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
    const char* base;
  };
  for (const Case& c : {
           Case{"", ".", ".", "."},
           Case{"/", "/", "/", "/"},
           Case{"a", "a", ".", "a"},
           Case{"/work/My_Repo.git", "/work/My_Repo.git", "/work", "My_Repo.git"},
           Case{"a//b/./c/", "a/b/c", "a/b/c", "c"},
           Case{"a/../../b", "../b", "a/../..", "b"},
           Case{"/../x", "/x", "/..", "x"},
           Case{"./.quarn.yml", ".quarn.yml", ".", ".quarn.yml"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.clean);
    // The expected directory is cleaned too, so the table can hold the raw prefix: for "a/../../b"
    // it lists "a/../..", which becomes "..".
    EXPECT_EQ(Dir(c.in), Clean(c.dir));
    EXPECT_EQ(Base(c.in), c.base);
  }
  EXPECT_EQ(Join("/repo/", ".quarn.yml"), "/repo/.quarn.yml");
  EXPECT_EQ(Join("/repo", "sub/../x"), "/repo/x");
  EXPECT_EQ(Join("", "a"), "a");
}

TEST(Path, AbsUsesWorkingDirectory) {
  auto wd = Getwd();
  ASSERT_TRUE(wd);
  // "x/.." folds away and the doubled slash collapses, which leaves "y" under the working
  // directory.
  EXPECT_EQ(Abs("x/..//y").value(), Join(*wd, "y"));
  EXPECT_EQ(Abs("/a/./b").value(), "/a/b");
}

}  // namespace
}  // namespace quarn::fsutil
