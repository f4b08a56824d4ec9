/*
 * Exercises the trust store on real files in temporary directories, from the exact encoded text to
 * the choice of the default path. The fixture hands out a new Store for each call, so what one
 * call learns from an earlier one has passed through the file. The default-path tests vary HOME,
 * the password database's home or the working directory instead.
 */
#include "trust/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "credentials/test_support.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/test_support.hpp"

namespace quarn::trust {
namespace {

using credentials::testing::ScopedEnv;
using credentials::testing::ScopedPasswdHome;
using fsutil::testing::ReadAll;
using fsutil::testing::TempDir;
using fsutil::testing::WriteAll;

// Tells a replaced file from an untouched one: writing a new file and renaming it into place gives
// the path another inode.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

class TrustStore : public ::testing::Test {
 protected:
  // Tests that write this file themselves create its directories first; those that begin with add
  // leave that to the store.
  std::string path() const { return dir_ / "home/.config/quarn/trusted.json"; }
  Store store() const { return Store(path()); }

  TempDir dir_;
};

TEST(TrustFileText, TwoSpaceIndentNoFinalNewline) {
  EXPECT_EQ(EncodeTrustFile({"https://a:443"}),
            "{\n  \"origins\": [\n    \"https://a:443\"\n  ]\n}");
  EXPECT_EQ(EncodeTrustFile({"https://a:443", "http://[::1]:80"}),
            "{\n  \"origins\": [\n    \"https://a:443\",\n    \"http://[::1]:80\"\n  ]\n}");
  EXPECT_EQ(EncodeTrustFile({}), "{\n  \"origins\": []\n}");
}

TEST_F(TrustStore, AddedOriginsAreKeptInOrderWithoutDuplicates) {
  ASSERT_TRUE(store().add("https://b:443"));
  ASSERT_TRUE(store().add("http://a:80"));
  ASSERT_TRUE(store().add("https://b:443"));
  EXPECT_EQ(ReadAll(path()),
            "{\n  \"origins\": [\n    \"https://b:443\",\n    \"http://a:80\"\n  ]\n}");
  EXPECT_TRUE(*store().has("http://a:80"));
  EXPECT_FALSE(*store().has("http://a:8080"));
  EXPECT_FALSE(*store().has("HTTP://a:80"));
}

TEST_F(TrustStore, AddingAKnownOriginDoesNotRewriteTheFile) {
  ASSERT_TRUE(store().add("https://b:443"));
  // Comparing contents would prove nothing here, since encoding the same list again gives the same
  // bytes.
  ino_t before = inodeOf(path());
  ASSERT_TRUE(store().add("https://b:443"));
  EXPECT_EQ(inodeOf(path()), before);
}

TEST_F(TrustStore, MissingFileTrustsNothingAndIsNotCreatedByReading) {
  EXPECT_FALSE(*store().has("https://b:443"));
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(TrustStore, OtherMembersAreIgnoredAndDroppedOnTheNextWrite) {
  ASSERT_TRUE(fsutil::MkdirAll(dir_ / "home/.config/quarn", 0700));
  // The key is spelled "Origins" and is still read. The next add writes it as "origins" and loses
  // "note", because the encoder is given only the list of origins.
  WriteAll(path(), R"({"Origins": ["https://a:443"], "note": {"x": 1}})", 0600);
  EXPECT_TRUE(*store().has("https://a:443"));
  ASSERT_TRUE(store().add("https://b:443"));
  EXPECT_EQ(ReadAll(path()),
            "{\n  \"origins\": [\n    \"https://a:443\",\n    \"https://b:443\"\n  ]\n}");
}

TEST_F(TrustStore, InvalidFileIsAParseErrorAndIsLeftAlone) {
  ASSERT_TRUE(fsutil::MkdirAll(dir_ / "home/.config/quarn", 0700));
  // The last holds a secret the parser stops in: the file's text is never quoted.
  for (std::string broken :
       {"{\"origins\": [", "{\"origins\": [1]}", "[]", "", "{\"password\": \"hunter2"}) {
    // In turn: an unclosed array, a number in place of a string, an array in place of the object,
    // an empty file and an unterminated string. The empty file is an error although a missing one
    // is not: its text is present, so it reaches the decoder.
    WriteAll(path(), broken, 0600);
    auto trusted = store().has("https://a:443");
    ASSERT_FALSE(trusted) << broken;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(trusted.error().message().rfind("parse " + path() + ": ", 0), 0u)
        << trusted.error().message();
    EXPECT_EQ(trusted.error().message().find("hunter2"), std::string::npos)
        << trusted.error().message();
    // add decodes the old text before encoding a new one, so the failure comes before any write
    // and the broken bytes stay.
    EXPECT_FALSE(store().add("https://a:443"));
    EXPECT_EQ(ReadAll(path()), broken);
  }
}

TEST(TrustStorePath, DefaultIsUnderAnAbsoluteHomeElseThePasswordDatabasesElseNone) {
  {
    ScopedEnv home("HOME", "/home/a");
    EXPECT_EQ(DefaultStore().Path(), "/home/a/.config/quarn/trusted.json");
  }
  // A relative HOME is passed over in favour of the password database. This setting lasts to the
  // end of the test, so both cases below run under it.
  ScopedEnv home("HOME", ".");
  {
    ScopedPasswdHome passwd("/pw/home");
    EXPECT_EQ(DefaultStore().Path(), "/pw/home/.config/quarn/trusted.json");
  }
  // Neither source gives a home now, so the store has an empty path: lookups succeed with false,
  // while add has nowhere to write and fails.
  ScopedPasswdHome passwd("");
  Store store = DefaultStore();
  EXPECT_EQ(store.Path(), "");
  EXPECT_FALSE(*store.has("https://a:443"));
  auto added = store.add("https://a:443");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "no trust store path: no home directory");
}

// A trust file inside the work tree could have been planted by the repository's author: it is
// neither read nor written.
TEST(TrustStorePath, AHomeInsideTheWorkTreeIsRefusedForReadsAndWrites) {
  fsutil::testing::TempDir repo;
  // A bare .git directory is enough to mark the work tree; no git command is run.
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / ".config/quarn");
  std::ofstream(repo / ".config/quarn/trusted.json") << R"({"origins": ["https://a:443"]})";
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(repo.path());
  ScopedEnv home("HOME", repo.path());
  Store store = DefaultStore();
  auto has = store.has("https://a:443");
  auto added = store.add("https://b:443");
  // Restored before the first assertion, because a failing ASSERT returns from the test at once
  // and would leave later tests running in the temporary directory.
  std::filesystem::current_path(saved);
  // The planted file lists this very origin, so a store that read it would have answered true
  // rather than failed.
  ASSERT_FALSE(has);
  ASSERT_FALSE(added);
  EXPECT_TRUE(has.error().Is(fsutil::ErrStateInWorkTree));
  EXPECT_TRUE(added.error().Is(fsutil::ErrStateInWorkTree));
  EXPECT_EQ(fsutil::testing::ReadAll(repo / ".config/quarn/trusted.json"),
            R"({"origins": ["https://a:443"]})");
}

}  // namespace
}  // namespace quarn::trust
