/*
 * Tests StateFile on a path whose parent directories do not exist at first, so the first Update
 * also has to make them. The tests look at the disk directly for contents, modes and leftover
 * names, and use the inode number to tell a replaced file from an untouched one. Forked children
 * stand in for writers that fail midway or compete for the lock.
 */
#include "fsutil/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/test_support.hpp"

namespace quarn::fsutil {
namespace {

using testing::ModeOf;
using testing::Names;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// An atomic replace renames a new file over the old one while both exist, so the inode number
// changes; an equal number means that no replace took place.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Appends a line to the file's text.
StateFile::Edit appending(const std::string& line) {
  // The line is captured by copy, since the returned Edit can outlive the string passed in.
  return
      [line](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        return text.value_or("") + line + "\n";
      };
}

class StateFileTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "config/quarn/state"; }
  // A fresh object on each call, so one step can learn of another only through the disk.
  StateFile file() const { return StateFile(path()); }

  TempDir dir_;
};

TEST_F(StateFileTest, MissingFileReadsAsNoneAndIsNotCreatedByReading) {
  auto text = file().Read();
  ASSERT_TRUE(text);
  // The read succeeded, but the optional inside the result is empty.
  EXPECT_FALSE(*text);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config"));
}

TEST_F(StateFileTest, UpdatesSeeTheTextBeforeThem) {
  ASSERT_TRUE(file().Update(appending("one")));
  ASSERT_TRUE(file().Update(appending("two")));
  // The first star unwraps the result, the second the optional text.
  EXPECT_EQ(**file().Read(), "one\ntwo\n");
}

TEST_F(StateFileTest, AnEditThatChangesNothingLeavesTheFileUntouched) {
  ASSERT_TRUE(file().Update(appending("one")));
  ino_t before = inodeOf(path());
  ASSERT_TRUE(file().Update(
      [](const auto&) -> output::Result<std::optional<std::string>> { return std::nullopt; }));
  EXPECT_EQ(inodeOf(path()), before);
}

TEST_F(StateFileTest, AFailedEditLeavesTheFileAndReturnsItsError) {
  ASSERT_TRUE(file().Update(appending("one")));
  auto updated = file().Update([](const auto&) -> output::Result<std::optional<std::string>> {
    return Fail(output::Errorf("cannot edit"));
  });
  ASSERT_FALSE(updated);
  // The edit's own message comes back as it was, without a path or operation in front.
  EXPECT_EQ(updated.error().message(), "cannot edit");
  EXPECT_EQ(ReadAll(path()), "one\n");
}

TEST_F(StateFileTest, FilesAreOwnerOnly) {
  ASSERT_TRUE(file().Update(appending("secret")));
  EXPECT_EQ(ModeOf(path()), 0600u);
  EXPECT_EQ(ModeOf(path() + ".lock"), 0600u);
  EXPECT_EQ(ModeOf(dir_ / "config"), 0700u);
  EXPECT_EQ(ModeOf(dir_ / "config/quarn"), 0700u);
}

TEST_F(StateFileTest, AFileWithOtherBitsIsMadeOwnerOnlyByTheNextUpdate) {
  std::filesystem::create_directories(dir_ / "config/quarn");
  // Unlike RootDir::WriteFile, which keeps an existing file's mode, an update sets 0600 whatever
  // was there before.
  WriteAll(path(), "old\n", 0644);
  ASSERT_TRUE(file().Update(appending("new")));
  EXPECT_EQ(ModeOf(path()), 0600u);
  EXPECT_EQ(ReadAll(path()), "old\nnew\n");
}

TEST_F(StateFileTest, FailedWriteLeavesTheOldFileByteForByte) {
  ASSERT_TRUE(file().Update(appending("old")));
  const std::string before = ReadAll(path());
  // The old text "old\n" is 4 bytes, so the limit is 20, while the new text needs 4 + 4096 + 1 =
  // 4101. The failure thus comes once writing is possible but cannot finish.
  int status = testing::RunWithFileSizeLimit(
      before.size() + 16, [&] { return file().Update(appending(std::string(4096, 'x'))) ? 0 : 1; });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadAll(path()), before);
  auto names = Names(dir_ / "config/quarn");
  // Directory iteration has no fixed order, so the names are sorted before comparing. The lock
  // file remains after an update; a temporary must not.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"state", "state.lock"}));
}

TEST_F(StateFileTest, ConcurrentUpdatesAreAllKept) {
  constexpr int kWriters = 8;
  // Every child blocks on the pipe until the parent closes it, so all start together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // The read below returns only when no write end is left open, so the child has to drop its
      // inherited copy.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      // _exit skips destructors and the rest of the test run; otherwise the child would remove the
      // shared temporary directory.
      _exit(file().Update(appending("writer-" + std::to_string(i))) ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = ReadAll(path());
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_NE(text.find("writer-" + std::to_string(i) + "\n"), std::string::npos) << i;
  }
  // Finding every line does not exclude repeats; exactly 8 newlines does.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters);
}

TEST_F(StateFileTest, CheckWritableHandsTheTextToTheCheckAndWritesNothing) {
  ASSERT_TRUE(file().Update(appending("one")));
  ino_t before = inodeOf(path());
  std::optional<std::string> seen;
  ASSERT_TRUE(file().CheckWritable([&](const std::optional<std::string>& text) -> output::Status {
    seen = text;
    return {};
  }));
  // An empty optional is unequal to the text, so this also fails if the check was not called.
  EXPECT_EQ(seen, "one\n");
  EXPECT_EQ(inodeOf(path()), before);
  auto refused = file().CheckWritable(
      [](const auto&) -> output::Status { return Fail(output::Errorf("unreadable")); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "unreadable");
}

// A read-only directory can be locked in (the lock file exists) but not written in.
TEST_F(StateFileTest, CheckWritableFailsInADirectoryThatCannotBeWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  // Has to come before the mode change: it makes the directory and the lock file, which could not
  // be created afterwards.
  ASSERT_TRUE(file().Update(appending("one")));
  ::chmod((dir_ / "config/quarn").c_str(), 0500);
  // The result is kept and asserted after the mode is restored, since a failed assertion returns
  // at once and would leave a directory that TempDir cannot empty.
  auto checked = file().CheckWritable([](const auto&) -> output::Status { return {}; });
  ::chmod((dir_ / "config/quarn").c_str(), 0700);
  ASSERT_FALSE(checked);
  // The error names the directory, because replacing the file needs write permission there.
  EXPECT_EQ(checked.error().message(), "write " + (dir_ / "config/quarn") + ": permission denied");
}

}  // namespace
}  // namespace quarn::fsutil
