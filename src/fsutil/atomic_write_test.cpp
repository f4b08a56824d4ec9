/*
 * Exercises WriteFileAtomic against real directories: what it creates, what it replaces, and what
 * stays behind when it fails. Each test works in its own TempDir and checks the outcome through
 * the file system, by content, permission bits and directory listing. The failure cases stop the
 * write at different points: before a temporary file can exist, while data is being written, and
 * at the rename.
 */
#include "fsutil/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "fsutil/test_support.hpp"

namespace quarn::fsutil {
namespace {

using testing::ModeOf;
using testing::Names;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// The prefix has to match the one detail::TempName produces; if the two drift apart, the leftover
// checks pass without checking anything.
bool hasTempLeftovers(const std::string& dir) {
  auto names = Names(dir);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.rfind(".atomic-", 0) == 0; });
}

TEST(WriteFileAtomic, CreatesMissingDirectoriesPrivately) {
  TempDir tmp;
  std::string path = tmp / "a/b/c/state.json";
  ASSERT_TRUE(WriteFileAtomic(path, "{}", 0600));
  EXPECT_EQ(ReadAll(path), "{}");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(tmp / "a"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b"), 0700u);
  EXPECT_EQ(ModeOf(tmp / "a/b/c"), 0700u);
}

// The chmod after mkdir pins the mode at exactly 0755, because the umask can take bits away from
// the mode given to mkdir.
TEST(WriteFileAtomic, LeavesExistingDirectoriesAlone) {
  TempDir tmp;
  ::mkdir((tmp / "shared").c_str(), 0755);
  ::chmod((tmp / "shared").c_str(), 0755);
  ASSERT_TRUE(WriteFileAtomic(tmp / "shared/f", "x", 0600));
  EXPECT_EQ(ModeOf(tmp / "shared"), 0755u);
}

TEST(WriteFileAtomic, ReplacesContentAndPermissions) {
  TempDir tmp;
  std::string path = tmp / "credentials.yml";
  WriteAll(path, "a much longer old content that must not survive in any part", 0644);
  ASSERT_TRUE(WriteFileAtomic(path, "new", 0600));
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(hasTempLeftovers(tmp.path()));
}

TEST(WriteFileAtomic, EmptyDataGivesEmptyFile) {
  TempDir tmp;
  std::string path = tmp / "empty";
  WriteAll(path, "old");
  ASSERT_TRUE(WriteFileAtomic(path, "", 0600));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(ReadAll(path), "");
}

// The working directory belongs to the whole process, so it is put back before the first
// assertion: a failing ASSERT_TRUE returns at once and would leave later tests in the wrong
// directory.
TEST(WriteFileAtomic, BareNameWritesInCurrentDirectory) {
  TempDir tmp;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  auto result = WriteFileAtomic("bare.txt", "here", 0600);
  std::filesystem::current_path(old);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(ReadAll(tmp / "bare.txt"), "here");
  EXPECT_FALSE(hasTempLeftovers(tmp.path()));
}

TEST(WriteFileAtomic, FailedWriteKeepsOldFileAndRemovesTemporary) {
  TempDir tmp;
  std::string path = tmp / "trusted.json";
  WriteAll(path, "old content", 0600);
  // The child may not grow a file past 16 bytes, so writing the data fails part-way.
  int rc = testing::RunWithFileSizeLimit(16, [&] {
    // The exit code tells the outcomes apart: 0 for the expected error, 2 when the write
    // unexpectedly succeeds, 3 when it fails with some other message.
    auto result = WriteFileAtomic(path, std::string(4096, 'x'), 0600);
    if (result) return 2;
    return result.error().message().find("file too large") != std::string::npos ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadAll(path), "old content");
  EXPECT_FALSE(hasTempLeftovers(tmp.path()));
}

TEST(WriteFileAtomic, FailedRenameRemovesTemporary) {
  TempDir tmp;
  // A non-empty directory at the target cannot be replaced by a file.
  std::filesystem::create_directories(tmp / "target/inner");
  auto result = WriteFileAtomic(tmp / "target", "data", 0600);
  ASSERT_FALSE(result);
  // The message must name the rename, which shows that the write got as far as its last step and
  // did not fail earlier for another reason.
  EXPECT_NE(result.error().message().find("rename"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "target/inner"));
  EXPECT_FALSE(hasTempLeftovers(tmp.path()));
}

TEST(WriteFileAtomic, DirectoryPartThatIsAFileFails) {
  TempDir tmp;
  WriteAll(tmp / "plain", "x");
  auto result = WriteFileAtomic(tmp / "plain/sub/f", "data", 0600);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("not a directory"), std::string::npos)
      << result.error().message();
  EXPECT_EQ(ReadAll(tmp / "plain"), "x");
}

// Given temporary files left behind by interrupted writes (one may hold a token), the next
// write in that directory should remove them, but not one that a live writer may still be
// filling.
TEST(WriteFileAtomic, RemovesTemporariesOfInterruptedWrites) {
  TempDir tmp;
  WriteAll(tmp / ".atomic-123.tmp", "credentials:\n  - token: leaked\n", 0600);
  WriteAll(tmp / ".atomic-456.tmp", "being written", 0600);
  // Both the access and the modification time go back 3600 seconds, so .atomic-123.tmp looks
  // abandoned while .atomic-456.tmp keeps its fresh times.
  struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / ".atomic-123.tmp").c_str(), old, 0), 0);
  ASSERT_TRUE(WriteFileAtomic(tmp / "credentials.yml", "credentials: []\n", 0600));
  auto names = Names(tmp.path());
  // Sorting makes the comparison independent of the order in which Names lists the directory.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".atomic-456.tmp", "credentials.yml"}));
}

}  // namespace
}  // namespace quarn::fsutil
