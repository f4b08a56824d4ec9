/*
 * Tests the file backend against real files in temporary directories, alone and as a member of a
 * Chain. The fixture's tests store tokens or write the file by hand, then compare what Get returns
 * with the entries parsed from disk. The path tests change HOME, the password database's home and
 * the working directory to see which file a backend without an explicit path picks, and when it
 * refuses.
 */
#include "credentials/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "credentials/file_format.hpp"
#include "credentials/test_support.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::credentials {
namespace {

using fsutil::testing::ReadAll;
using fsutil::testing::TempDir;
using fsutil::testing::WriteAll;
using testing::ChainStderrCapture;
using testing::ScopedEnv;
using testing::ScopedPasswdHome;

// The path lies two directories below the temporary one, and neither exists at the start, so a
// first Set has to create them. A backend keeps no entries itself, so each call to backend() sees
// what earlier ones left in the file.
class FileBackendTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "config/quarn/credentials.yml"; }
  FileBackend backend() const { return NewFileBackend(path()); }
  // The parse result is used unchecked, so call this only when the file exists and is valid.
  std::vector<FileEntry> entries() const {
    return parseCredentialsFile(ReadAll(path()))->Credentials;
  }
  // Call it before any backend has written, or to replace the whole file. The results of mkdir are
  // ignored because the directories may already be there.
  void handWrite(const std::string& text) {
    ::mkdir((dir_ / "config").c_str(), 0700);
    ::mkdir((dir_ / "config/quarn").c_str(), 0700);
    WriteAll(path(), text, 0600);
  }

  TempDir dir_;
};

TEST_F(FileBackendTest, StoredTokenReadsBack) {
  auto file = backend();
  ASSERT_TRUE(file.Set("https://kv.example", "bot", "tok-1"));
  EXPECT_EQ(*file.Get("https://kv.example", "bot"), "tok-1");
  EXPECT_TRUE(file.Get("https://kv.example", "other").error().Is(ErrNotFound));
}

TEST_F(FileBackendTest, ServerStringsAreNotNormalised) {
  auto file = backend();
  ASSERT_TRUE(file.Set("https://kv.example", "bot", "tok"));
  // A trailing slash or an upper-case scheme would name the same server to a browser, but here
  // each makes a different key.
  EXPECT_TRUE(file.Get("https://kv.example/", "bot").error().Is(ErrNotFound));
  EXPECT_TRUE(file.Get("HTTPS://kv.example", "bot").error().Is(ErrNotFound));
}

TEST_F(FileBackendTest, SettingAgainReplacesInPlaceAndNewPairsAreAppended) {
  auto file = backend();
  ASSERT_TRUE(file.Set("s1", "a", "one"));
  ASSERT_TRUE(file.Set("s2", "a", "two"));
  ASSERT_TRUE(file.Set("s1", "a", "one-again"));
  ASSERT_TRUE(file.Set("s3", "a", "three"));
  // Four writes leave three entries: the second write to s1 changes the token at its old position
  // and does not move the entry to the end.
  EXPECT_EQ(entries(), (std::vector<FileEntry>{
                           {"s1", "a", "one-again"}, {"s2", "a", "two"}, {"s3", "a", "three"}}));
}

TEST_F(FileBackendTest, HandEditedDuplicatesReadAndChangeTheFirstOnly) {
  handWrite(
      "credentials:\n"
      "  - {server: s, account: a, token: first}\n"
      "  - {server: s, account: a, token: second}\n");
  auto file = backend();
  EXPECT_EQ(*file.Get("s", "a"), "first");
  ASSERT_TRUE(file.Set("s", "a", "new"));
  // Set stops at the first match, so the duplicate stays in the file with its old token.
  EXPECT_EQ(entries(), (std::vector<FileEntry>{{"s", "a", "new"}, {"s", "a", "second"}}));
}

TEST_F(FileBackendTest, EmptyTokenIsATokenAndEndsTheChain) {
  handWrite("credentials:\n  - {server: s, account: a, token: \"\"}\n");
  auto file = std::make_shared<FileBackend>(backend());
  // Answers every Get with "later", so an empty result from the chain shows that it stopped at the
  // file.
  struct Later : Store {
    output::Result<std::string> Get(std::string_view, std::string_view) override {
      return std::string("later");
    }
    std::string Name() const override { return "later"; }
    output::Status Set(std::string_view, std::string_view, std::string_view) override { return {}; }
    output::Status CheckWritable() override { return {}; }
  };
  Chain chain({file, std::make_shared<Later>()});
  auto got = chain.Get("s", "a");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST_F(FileBackendTest, MissingOrEmptyFileHoldsNothing) {
  // At this point there is no file and no directory; the next read meets a file of zero bytes.
  EXPECT_TRUE(backend().Get("s", "a").error().Is(ErrNotFound));
  handWrite("");
  EXPECT_TRUE(backend().Get("s", "a").error().Is(ErrNotFound));
  ASSERT_TRUE(backend().Set("s", "a", "t"));
  EXPECT_EQ(*backend().Get("s", "a"), "t");
}

TEST_F(FileBackendTest, InvalidYamlFailsTheReadThroughTheChainAndBlocksWrites) {
  const std::string broken = "credentials: [\n  - {server: s\n";
  handWrite(broken);
  Chain chain({std::make_shared<FileBackend>(backend())});
  auto got = chain.Get("s", "a");
  ASSERT_FALSE(got);
  // With a start position of 0, rfind can match only at the front, so this is a prefix test. The
  // chain puts the store's name before the backend's own message.
  EXPECT_EQ(got.error().message().rfind("file: parse " + path() + ": ", 0), 0u)
      << got.error().message();
  // If this were ErrNotFound, a broken file would look the same as one without the credential.
  EXPECT_FALSE(got.error().Is(ErrNotFound));

  // A file that cannot be read is not silently replaced by one holding only the new entry.
  EXPECT_FALSE(backend().Set("s", "a", "t"));
  EXPECT_EQ(ReadAll(path()), broken);
}

TEST(FileBackendPath, DefaultIsUnderAnAbsoluteHomeElseThePasswordDatabasesElseNone) {
  {
    ScopedEnv home("HOME", "/home/a");
    EXPECT_EQ(NewFileBackend("").Path(), "/home/a/.config/quarn/credentials.yml");
    EXPECT_EQ(NewFileBackend("/x/creds.yml").Path(), "/x/creds.yml");
  }
  // HOME unset, empty or relative must not be used; each of these falls through to the password
  // database.
  const std::optional<std::string> notAbsolute[] = {std::nullopt, "", ".", "home/a"};
  for (const auto& value : notAbsolute) {
    ScopedEnv home("HOME", value);
    {
      // The inner block ends this override before the empty one below takes its place.
      ScopedPasswdHome passwd("/pw/home");
      EXPECT_EQ(NewFileBackend("").Path(), "/pw/home/.config/quarn/credentials.yml");
    }
    ScopedPasswdHome passwd("");
    auto file = NewFileBackend("");
    EXPECT_EQ(file.Path(), "");
    // Without a path, reading is a plain miss, but writing fails with the reason.
    EXPECT_TRUE(file.Get("s", "a").error().Is(ErrNotFound));
    Chain chain({std::make_shared<FileBackend>(file)});
    ChainStderrCapture warnings;
    auto stored = chain.Set("s", "a", "t");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(),
              "file: no credentials path: no home directory and no explicit path was given");
    // No store comes after this one, so there is no fallback to announce.
    EXPECT_EQ(warnings.text(), "");
  }
}

// A home inside the work tree would put the token file in the repository: the file backend
// neither writes nor reads there.
TEST(FileBackendPath, AHomeInsideTheWorkTreeIsRefusedForReadsAndWrites) {
  fsutil::testing::TempDir repo;
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / ".config/quarn");
  // The planted entry matches the Get below, so a backend that ignored the refusal would return
  // its token.
  std::ofstream(repo / ".config/quarn/credentials.yml")
      << "credentials:\n  - server: \"s\"\n    account: \"a\"\n    token: \"planted\"\n";
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(repo.path());
  ScopedEnv home("HOME", repo.path());
  Chain chain({std::make_shared<FileBackend>(NewFileBackend(""))});
  auto got = chain.Get("s", "a");
  auto stored = chain.Set("s", "b", "t");
  // The directory is restored before the first assertion, because a failing ASSERT returns at once
  // and would leave later tests running inside the temporary repository.
  std::filesystem::current_path(saved);
  ASSERT_FALSE(got);
  ASSERT_FALSE(stored);
  std::string refusal = "file: refusing to keep quarn's files in \"" + repo.path() +
                        "/.config/quarn\": it is inside the git work tree";
  EXPECT_TRUE(got.error().message().starts_with(refusal)) << got.error().message();
  EXPECT_TRUE(stored.error().message().starts_with(refusal)) << stored.error().message();
  EXPECT_TRUE(stored.error().Is(fsutil::ErrStateInWorkTree));
  // Account b occurs only in the Set above, so finding it in the file would mean that the write
  // had gone through.
  EXPECT_EQ(fsutil::testing::ReadAll(repo / ".config/quarn/credentials.yml").find("\"b\""),
            std::string::npos);
}

}  // namespace
}  // namespace quarn::credentials
