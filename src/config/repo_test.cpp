/*
 * Runs RepoRoot against real git repositories in temporary directories, and SuggestedBotUsername
 * against a table of paths. The working directory and GIT_DIR belong to the whole process, so a
 * test that changes one undoes it right after the call and before checking the result. A failed
 * ASSERT, which leaves the test at once, then cannot affect the tests that follow.
 */
#include "config/repo.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::config {
namespace {

namespace fs = std::filesystem;
using fsutil::testing::TempDir;

TEST(RepoRoot, InsideASubdirectoryGivesTheTopLevel) {
  TempDir tmp;
  // git reports the top level with links resolved, so the expected path must start from the
  // canonical temp dir or the comparison fails where that dir is reached through a link.
  std::string repo = fs::canonical(tmp.path()).string() + "/repo";
  fs::create_directories(repo + "/deep/sub");
  base::ProcessOptions init;
  init.argv = {"git", "init", "-q", repo};
  auto made = base::RunProcess(base::Context::Background(), init);
  ASSERT_TRUE(made) << made.error().message();

  auto root = RepoRoot(base::Context::Background(), repo + "/deep/sub");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, repo);

  auto old = fs::current_path();
  fs::current_path(repo + "/deep");
  auto fromWd = RepoRoot(base::Context::Background(), "");
  fs::current_path(old);
  EXPECT_EQ(fromWd.value(), repo);
}

TEST(RepoRoot, OutsideAnyRepositoryGivesTheAbsoluteStart) {
  TempDir tmp;
  fs::create_directories(tmp / "plain/dir");
  // git runs without GIT_ variables, so no ceiling can hide a repository that happens to
  // enclose the temp dir; such a machine cannot show the case.
  base::ProcessOptions probe;
  probe.argv = {"git", "-C", tmp.path(), "rev-parse", "--show-toplevel"};
  if (base::RunProcess(base::Context::Background(), probe)) {
    GTEST_SKIP() << "the temp dir lies inside a git work tree";
  }
  auto old = fs::current_path();
  fs::current_path(tmp / "plain");
  // The start is relative and contains "..", so the fallback has to both join it to the working
  // directory and clean it.
  auto root = RepoRoot(base::Context::Background(), "dir/../dir");
  fs::current_path(old);
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, fs::canonical(tmp / "plain/dir").string());
}

// A git hook that runs quarn hands it GIT_DIR (and often GIT_INDEX_FILE) of the repository
// whose hook runs; the root is still the one around the start directory.
TEST(RepoRoot, GitVariablesOfTheCallerAreIgnored) {
  TempDir tmp;
  std::string here = fs::canonical(tmp.path()).string() + "/here";
  std::string other = fs::canonical(tmp.path()).string() + "/other";
  fs::create_directories(here + "/sub");
  for (const std::string& repo : {here, other}) {
    base::ProcessOptions init;
    init.argv = {"git", "init", "-q", repo};
    ASSERT_TRUE(base::RunProcess(base::Context::Background(), init));
  }
  ::setenv("GIT_DIR", (other + "/.git").c_str(), 1);
  // Starting in the subdirectory is what makes the check work: with GIT_DIR set and no work tree
  // named, git takes the current directory as the top level, so a leaked variable would give
  // "here/sub", not "here".
  auto root = RepoRoot(base::Context::Background(), here + "/sub");
  ::unsetenv("GIT_DIR");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, here);
}

TEST(RepoRoot, AnEndedContextFallsBackToTheStart) {
  TempDir tmp;
  auto ctx = base::Context::Background().WithCancel();
  ctx.Cancel();
  // Cancelled before the call, git gives no answer, and the fallback returns the temp dir's path
  // as it was passed.
  EXPECT_EQ(RepoRoot(ctx, tmp.path()).value(), tmp.path());
}

TEST(SuggestedBotUsername, Examples) {
  struct Case {
    const char* root;
    const char* want;
  };
  // In "a-ü-b" the ü is dropped and the second hyphen meets a name already ending in one, giving
  // "bot-a-b". Where nothing is usable, "bot-" loses its trailing hyphen.
  for (const Case& c : {
           Case{"/work/My_Repo.git", "bot-my-repo-git"},
           Case{"/src/--Web  UI--", "bot-web-ui"},
           Case{"/src/Ünïcode", "bot-ncode"},
           Case{"/src/日本語", "bot"},
           Case{"/", "bot"},
           Case{"", "bot"},
           Case{"/src/repo/", "bot-repo"},
           Case{"/src/a-ü-b", "bot-a-b"},
           Case{"/src/x!@#y", "bot-xy"},
           Case{"/src/ΚΑΛΗ", "bot"},
           Case{"/src/Release 2.0", "bot-release-2-0"},
       }) {
    EXPECT_EQ(SuggestedBotUsername(c.root), c.want) << c.root;
  }
}

}  // namespace
}  // namespace quarn::config
