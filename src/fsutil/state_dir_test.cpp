/*
 * Tests which home directory is chosen and when the state directory is refused. Both depend on
 * process-wide state, namely HOME, the working directory and the PasswordDatabaseHome pointer, so
 * the fixture saves all three, points them at a temporary tree as needed and puts them back after
 * each case.
 */
#include "fsutil/state_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "fsutil/test_support.hpp"

namespace quarn::fsutil {
namespace {

namespace fs = std::filesystem;

// A global, because PasswordDatabaseHome is a plain function pointer and cannot carry a capture.
std::string passwdAnswer;
std::string fakePasswd() { return passwdAnswer; }

// HOME, the password database and the working directory of one case, restored afterwards.
class StateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stays empty when HOME was unset, which tells TearDown to unset it again.
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    savedWd_ = fs::current_path();
    saved_ = PasswordDatabaseHome;
    PasswordDatabaseHome = fakePasswd;
    passwdAnswer = tmp.path() + "/passwd-home";
    // An empty .git directory is enough: the search for a work tree looks for the entry, not its
    // contents.
    fs::create_directories(tmp / "repo/.git");
    fs::create_directories(tmp / "repo/sub");
    fs::create_directories(tmp / "outside");
  }
  void TearDown() override {
    PasswordDatabaseHome = saved_;
    // Leaves the temporary tree before the tmp member removes it, which happens after TearDown.
    fs::current_path(savedWd_);
    if (savedHome_) {
      ::setenv("HOME", savedHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  void home(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("HOME", value->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  testing::TempDir tmp;

 private:
  std::optional<std::string> savedHome_;
  fs::path savedWd_;
  std::string (*saved_)() = nullptr;
};

TEST_F(StateDirTest, OnlyAnAbsoluteHomeIsUsedElseThePasswordDatabase) {
  struct Case {
    std::optional<std::string> home;
    std::string passwd;
    std::string want;  // empty: no home directory
  };
  // Trailing slashes are cleaned away from either source, and "~" is not expanded, so it counts as
  // relative.
  const Case cases[] = {
      {"/home/a", "/pw", "/home/a"}, {"/home/a/", "/pw", "/home/a"},
      {".", "/pw", "/pw"},           {"", "/pw", "/pw"},
      {std::nullopt, "/pw", "/pw"},  {"home/a", "/pw/", "/pw"},
      {"~", "/pw", "/pw"},           {".", "", ""},
      {".", "relative", ""},
  };
  for (const auto& c : cases) {
    home(c.home);
    passwdAnswer = c.passwd;
    auto got = HomeDir();
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.home.value_or("(unset)");
      EXPECT_TRUE(got.error().Is(ErrNoHome));
    } else {
      ASSERT_TRUE(got) << c.home.value_or("(unset)");
      EXPECT_EQ(*got, c.want) << c.home.value_or("(unset)");
    }
  }
}

// The case that put a token file in a repository: HOME=. in the work tree.
TEST_F(StateDirTest, ARelativeHomeNeverPutsStateInTheWorkingDirectory) {
  fs::current_path(tmp / "repo");
  home(".");
  auto got = StateDir();
  ASSERT_TRUE(got) << got.error().message();
  // Taking "." as home would have given repo/.config/quarn; the answer comes from the password
  // database instead.
  EXPECT_EQ(*got, passwdAnswer + "/.config/quarn");
}

TEST_F(StateDirTest, AStateDirectoryInsideTheWorkTreeIsRefused) {
  fs::create_directory_symlink(tmp / "repo/sub", tmp / "outside/link");
  fs::create_directories(tmp / "outside/home");
  // With this link, outside/home/.config/quarn really means repo/quarn, although HOME itself lies
  // outside.
  fs::create_directory_symlink(tmp / "repo", tmp / "outside/home/.config");
  struct Case {
    std::string home;
    std::string cwd;
    bool refused;
  };
  // In the last row the working directory is .git itself, which holds no ".git", so the search
  // climbs to repo.
  const Case cases[] = {
      {tmp / "repo", tmp / "repo", true},
      {tmp / "repo/sub", tmp / "repo/sub", true},
      {tmp / "repo/sub/..", tmp / "repo", true},
      {tmp / "outside/link", tmp / "repo", true},  // a link into the work tree
      {tmp / "outside/home", tmp / "repo", true},  // ~/.config is a link into it
      {tmp / "repo", tmp / "outside", false},      // another work tree, or none, is no concern
      {tmp / "outside", tmp / "repo/sub", false},
      {tmp / "repo/.git/..", tmp / "repo/.git", true},
  };
  for (const auto& c : cases) {
    fs::current_path(c.cwd);
    home(c.home);
    auto got = StateDir();
    EXPECT_EQ(!got, c.refused) << c.home << " in " << c.cwd;
    if (!got) {
      EXPECT_TRUE(got.error().Is(ErrStateInWorkTree));
      EXPECT_TRUE(got.error().message().starts_with("refusing to keep quarn's files in \""))
          << got.error().message();
      // The work tree is named by its resolved path, so the expectation is canonical too, in case
      // the temp directory is reached through a link.
      EXPECT_NE(got.error().message().find("\": it is inside the git work tree \"" +
                                           fs::canonical(tmp / "repo").string() + "\""),
                std::string::npos)
          << got.error().message();
    }
  }
}

}  // namespace
}  // namespace quarn::fsutil
