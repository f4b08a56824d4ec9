#include "config/frontend_urls.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "fsutil/test_support.hpp"

namespace quarn::config {
namespace {

namespace fs = std::filesystem;
using fsutil::testing::ModeOf;
using fsutil::testing::ReadAll;
using fsutil::testing::TempDir;
using fsutil::testing::WriteAll;

// A HOME of its own and a hand-edited .quarn.yml in a repository beside it.
class FrontendURLsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "repo");
    ::setenv("HOME", (tmp / "home").c_str(), 1);
  }
  void TearDown() override {
    if (savedHome_) {
      ::setenv("HOME", savedHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // The configuration of a file at rel in the repository, for server.
  Config configAt(const std::string& rel, const std::string& server) {
    const std::string path = tmp / rel;
    WriteAll(path, "# ours\nserver: " + server + "\nproject_id: 1\n");
    auto loaded = Load(path);
    EXPECT_TRUE(loaded) << loaded.error().message();
    return *loaded;
  }

  TempDir tmp;

 private:
  std::optional<std::string> savedHome_;
};

// Given a URL kept for one .quarn.yml and server, a later run should find it for that pair
// only, in an owner-only file of the state directory, and a second URL should replace it.
TEST_F(FrontendURLsTest, AURLIsKeptForItsFileAndServerOnly) {
  Config cfg = configAt("repo/.quarn.yml", "https://kolvano.example");
  EXPECT_EQ(KeptFrontendURL(cfg), std::nullopt);
  ASSERT_TRUE(KeepFrontendURL(cfg, "https://web.example"));
  EXPECT_EQ(KeptFrontendURL(cfg), "https://web.example");
  const std::string state = tmp / "home/.config/quarn/frontend_urls.json";
  EXPECT_EQ(ModeOf(state), 0600u);

  EXPECT_EQ(KeptFrontendURL(configAt("repo/other.yml", "https://kolvano.example")), std::nullopt);
  Config elsewhere = configAt("repo/.quarn.yml", "https://other.example");
  EXPECT_EQ(KeptFrontendURL(elsewhere), std::nullopt);
  ASSERT_TRUE(KeepFrontendURL(elsewhere, "https://web.other.example"));

  ASSERT_TRUE(KeepFrontendURL(cfg, "https://web2.example"));
  EXPECT_EQ(KeptFrontendURL(cfg), "https://web2.example");
  EXPECT_EQ(KeptFrontendURL(elsewhere), "https://web.other.example");
  EXPECT_EQ(ReadAll(state).find("https://web.example"), std::string::npos) << "replaced";
}

// Given a state file whose value is not a plain URL, or that is not JSON quarn writes, the URL
// counts as not kept, so that the server is asked again.
TEST_F(FrontendURLsTest, AKeptValueThatIsNotAPlainURLIsNotUsed) {
  Config cfg = configAt("repo/.quarn.yml", "https://kolvano.example");
  ASSERT_TRUE(KeepFrontendURL(cfg, "http://x/`id`"));
  EXPECT_EQ(KeptFrontendURL(cfg), std::nullopt);
  WriteAll(tmp / "home/.config/quarn/frontend_urls.json", "not json");
  EXPECT_EQ(KeptFrontendURL(cfg), std::nullopt);
  EXPECT_FALSE(KeepFrontendURL(cfg, "https://web.example")) << "a file it cannot read is kept";
  EXPECT_EQ(ReadAll(tmp / "home/.config/quarn/frontend_urls.json"), "not json");
}

}  // namespace
}  // namespace quarn::config
