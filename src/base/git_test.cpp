/*
 * Checks on one mixed list that the scrubbing drops git's variables, keeps the rest in order and
 * adds its own setting last.
 */
#include "base/git.hpp"

#include <gtest/gtest.h>

namespace quarn::base {
namespace {

TEST(ScrubGitEnv, DropsEveryGitVariableAndTurnsOptionalLocksOff) {
  // MY_GIT_DIR holds GIT_ but does not start with it, so it stays.
  std::vector<std::string> in = {"PATH=/usr/bin",       "GIT_DIR=/elsewhere/.git",
                                 "HOME=/home/a",        "GIT_INDEX_FILE=/elsewhere/index",
                                 "MY_GIT_DIR=/kept",    "GIT_OPTIONAL_LOCKS=1",
                                 "GIT_WORK_TREE=/other"};
  EXPECT_EQ(ScrubGitEnv(in),
            (std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/a", "MY_GIT_DIR=/kept",
                                      "GIT_OPTIONAL_LOCKS=0"}));
}

}  // namespace
}  // namespace quarn::base
