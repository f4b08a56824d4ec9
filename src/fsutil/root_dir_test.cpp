/*
 * Exercises RootDir's operations on a pair of throwaway sibling directories: "repo", opened as the
 * root, and "outside", whose one file must stay unread and unchanged. SetUp builds both and opens
 * the root with the resolver given as the test parameter, so both resolvers are held to the same
 * results and the same error texts. Cases arrange and inspect the disk with plain filesystem
 * helpers and use root() for the operation under test, so a mistake in RootDir cannot hide itself.
 * Opening a directory that does not exist is tested apart from the fixture.
 */
#include "fsutil/root_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/sys_error.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::fsutil {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::Names;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Every test runs twice: with the kernel's resolve-beneath lookup and with the element walk
// that replaces it on kernels without openat2.
class RootDirTest : public ::testing::TestWithParam<RootDir::Resolver> {
 protected:
  // The repo directory has to exist before Open, which fails on a missing one. If the assertion
  // here fails, gtest skips the test body, so root() is not called on an empty optional.
  void SetUp() override {
    fs::create_directories(repo());
    fs::create_directories(outsideDir());
    WriteAll(outsideDir() + "/secret", "outside");
    auto opened = RootDir::Open(repo(), GetParam());
    ASSERT_TRUE(opened) << opened.error().message();
    root_.emplace(std::move(*opened));
  }
  std::string repo() const { return tmp_ / "repo"; }
  std::string outsideDir() const { return tmp_ / "outside"; }
  std::string inRepo(const std::string& rel) const { return repo() + "/" + rel; }
  RootDir& root() { return *root_; }

  // Declared before root_, so it is destroyed after it: the root is gone before its tree is
  // removed.
  TempDir tmp_;
  std::optional<RootDir> root_;
};

TEST_P(RootDirTest, NestedDirectoriesAndNewFiles) {
  ASSERT_TRUE(root().MkdirAll(".opencode/plugin", 0755));
  EXPECT_EQ(ModeOf(inRepo(".opencode")), 0755u);
  EXPECT_EQ(ModeOf(inRepo(".opencode/plugin")), 0755u);
  ASSERT_TRUE(root().MkdirAll(".opencode/plugin", 0755)) << "existing directories are fine";

  ASSERT_TRUE(root().WriteFile(".opencode/plugin/quarn-prime.ts", "plugin", 0644));
  EXPECT_EQ(ReadAll(inRepo(".opencode/plugin/quarn-prime.ts")), "plugin");
  EXPECT_EQ(ModeOf(inRepo(".opencode/plugin/quarn-prime.ts")), 0644u);
  auto back = root().ReadFile(".opencode/plugin/quarn-prime.ts");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "plugin");
  EXPECT_EQ(root().Name(), repo());
}

TEST_P(RootDirTest, ReplacingKeepsTheExistingModeAndLeavesNoTemporary) {
  // The old text is longer than the new one, so overwriting in place without truncating would
  // leave "new and longer content". The mode 0600 differs from the 0644 passed below, which shows
  // that the existing file's mode wins.
  WriteAll(inRepo("settings.json"), "old and longer content", 0600);
  ASSERT_TRUE(root().WriteFile("settings.json", "new", 0644));
  EXPECT_EQ(ReadAll(inRepo("settings.json")), "new");
  EXPECT_EQ(ModeOf(inRepo("settings.json")), 0600u);
  EXPECT_EQ(Names(repo()), std::vector<std::string>{"settings.json"});
}

TEST_P(RootDirTest, FailedReplaceKeepsOldContent) {
  WriteAll(inRepo(".quarn.yml"), "server: old\n");
  RootDir& r = root();
  // The write runs in a forked child, where a gtest failure would be lost to the parent, so the
  // outcome travels as the exit status: 0 when the write failed as expected, 2 when it went
  // through. With a limit of 8 bytes, the 1000-byte text cannot be written out.
  int rc = testing::RunWithFileSizeLimit(8, [&] {
    auto result = r.WriteFile(".quarn.yml", std::string(1000, 'x'), 0644);
    return result ? 2 : 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(inRepo(".quarn.yml")), "server: old\n");
  EXPECT_EQ(Names(repo()), std::vector<std::string>{".quarn.yml"});
}

TEST_P(RootDirTest, DotDotInsideTheRootIsAllowed) {
  ASSERT_TRUE(root().MkdirAll("a/b", 0755));
  // Two steps down and two up end on the root itself without passing above it, so the file is
  // repo/top.txt.
  ASSERT_TRUE(root().WriteFile("a/b/../../top.txt", "x", 0644));
  EXPECT_EQ(ReadAll(inRepo("top.txt")), "x");
}

TEST_P(RootDirTest, PathsLeavingTheRootAreRefused) {
  fs::create_symlink(outsideDir(), inRepo("escape"));  // absolute, outside
  fs::create_symlink("../outside", inRepo("climb"));   // relative, outside
  fs::create_directories(inRepo("sub"));
  fs::create_symlink(inRepo("sub"), inRepo("absinside"));        // absolute, even if inside
  // Resolved from the link's own directory, repo/sub: the first ".." reaches repo, the second its
  // parent, which holds "outside".
  fs::create_symlink("../../outside", inRepo("sub/deepclimb"));  // climbs out from below
  // Each path ends in the single letter "x", which the read below relies on to swap in another
  // file name. The last one is an absolute path.
  for (const std::string& rel :
       std::vector<std::string>{"../outside/x", "sub/../../outside/x", "escape/x", "climb/x",
                                "absinside/x", "sub/deepclimb/x", tmp_ / "outside/x"}) {
    SCOPED_TRACE(rel);
    auto wrote = root().WriteFile(rel, "evil", 0644);
    ASSERT_FALSE(wrote);
    EXPECT_TRUE(wrote.error().Is(ErrOutsideRoot)) << wrote.error().message();
    // No "x" exists at any of these places, yet the error must be the escape and not a missing
    // entry.
    auto made = root().MkdirAll(rel + "/deeper", 0755);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().Is(ErrOutsideRoot)) << made.error().message();
    // Drops the final "x", so "escape/x" becomes "escape/secret": a file that does exist outside,
    // which a lookup that followed the link would read.
    auto read = root().ReadFile(rel.substr(0, rel.size() - 1) + "secret");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().Is(ErrOutsideRoot)) << read.error().message();
  }
  // Neither an "x" nor a leftover temporary may have appeared outside.
  EXPECT_EQ(Names(outsideDir()), std::vector<std::string>{"secret"});
}

TEST_P(RootDirTest, RefusalMessageNamesOperationAndPath) {
  auto wrote = root().WriteFile("../x", "evil", 0644);
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().message(), "write ../x: path escapes from the root directory");
}

TEST_P(RootDirTest, SymlinksThatStayInsideAreFollowed) {
  fs::create_directories(inRepo("real"));
  // A relative target that resolves within the root is followed, unlike the absolute link to an
  // inside directory in the test above.
  fs::create_symlink("real", inRepo("alias"));
  ASSERT_TRUE(root().MkdirAll("alias/nested", 0755));
  ASSERT_TRUE(root().WriteFile("alias/nested/f", "through link", 0644));
  EXPECT_EQ(ReadAll(inRepo("real/nested/f")), "through link");
}

TEST_P(RootDirTest, FinalSymlinkIsNeverWrittenThrough) {
  WriteAll(inRepo("target"), "kept");
  fs::create_symlink("target", inRepo("inside-link"));
  fs::create_symlink(outsideDir() + "/secret", inRepo("outside-link"));
  // The link inside the root is refused as well: the reason is that the last element is a link,
  // not where it leads. The checks after the loop rule out both ways of getting this wrong,
  // writing through to the target and renaming a regular file over the link.
  for (const char* rel : {"inside-link", "outside-link"}) {
    SCOPED_TRACE(rel);
    auto wrote = root().WriteFile(rel, "new", 0644);
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().message(),
              std::string("write ") + rel + ": refusing to replace a symbolic link");
  }
  EXPECT_EQ(ReadAll(inRepo("target")), "kept");
  EXPECT_EQ(ReadAll(outsideDir() + "/secret"), "outside");
  EXPECT_TRUE(fs::is_symlink(inRepo("inside-link")));
  // Reading follows a link that stays inside, and refuses one that leaves.
  EXPECT_EQ(root().ReadFile("inside-link").value_or(""), "kept");
  auto leaked = root().ReadFile("outside-link");
  ASSERT_FALSE(leaked);
  EXPECT_TRUE(leaked.error().Is(ErrOutsideRoot));
}

TEST_P(RootDirTest, LstatSeesDanglingLinksAndStatFollows) {
  fs::create_symlink("nowhere", inRepo("dangling"));
  auto l = root().Lstat("dangling");
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_TRUE(S_ISLNK(l->st_mode));
  // The target "nowhere" would lie inside the root, so the failure is plain absence, not an
  // escape.
  auto s = root().Stat("dangling");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(base::ErrNotExist)) << s.error().message();

  // A link out of the root exists for Lstat, but Stat refuses to follow it.
  fs::create_symlink(outsideDir() + "/secret", inRepo("out"));
  EXPECT_TRUE(root().Lstat("out"));
  // This target exists, so only the refusal to leave the root can make Stat fail.
  auto followed = root().Stat("out");
  ASSERT_FALSE(followed);
  EXPECT_TRUE(followed.error().Is(ErrOutsideRoot));

  WriteAll(inRepo("file"), "abc", 0640);
  auto f = root().Stat("file");
  ASSERT_TRUE(f);
  EXPECT_TRUE(S_ISREG(f->st_mode));
  EXPECT_EQ(f->st_mode & 0777, 0640u);
  EXPECT_EQ(f->st_size, 3);
}

TEST_P(RootDirTest, MissingEntriesReportAbsence) {
  auto read = root().ReadFile(".claude/settings.json");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(base::ErrNotExist));
  // A missing file is reported under "open", the step that failed, with the path as the caller
  // gave it.
  EXPECT_EQ(read.error().message(), "open .claude/settings.json: no such file or directory");
  auto st = root().Lstat(".quarn.yml");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrNotExist));
  // WriteFile does not make missing parent directories; callers run MkdirAll first.
  auto wrote = root().WriteFile("missing-dir/f", "x", 0644);
  ASSERT_FALSE(wrote);
  EXPECT_TRUE(wrote.error().Is(base::ErrNotExist));
}

TEST_P(RootDirTest, NonFilesCannotBeReplaced) {
  fs::create_directories(inRepo("dir"));
  WriteAll(inRepo("plain"), "x");
  auto onDir = root().WriteFile("dir", "x", 0644);
  ASSERT_FALSE(onDir);
  EXPECT_EQ(onDir.error().message(), "write dir: is a directory");
  auto underFile = root().MkdirAll("plain/sub", 0755);
  ASSERT_FALSE(underFile);
  EXPECT_NE(underFile.error().message().find("not a directory"), std::string::npos)
      << underFile.error().message();
}

// The last argument names the runs, as in
// "Resolvers/RootDirTest.MissingEntriesReportAbsence/Walk"; gtest needs these names to be unique
// and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Resolvers, RootDirTest,
                         ::testing::Values(RootDir::Resolver::Auto, RootDir::Resolver::Walk),
                         [](const auto& info) {
                           return info.param == RootDir::Resolver::Auto ? "Kernel" : "Walk";
                         });

// Outside the fixture because SetUp there needs Open to succeed.
TEST(RootDirOpen, MissingDirectoryFails) {
  TempDir tmp;
  auto opened = RootDir::Open(tmp / "nope");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().Is(base::ErrNotExist));
}

}  // namespace
}  // namespace quarn::fsutil
