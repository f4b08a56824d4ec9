// A misbehaving server: every fault ends in one envelope line with the right code, exit 1,
// nothing on standard output, and no local file changed or half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FaultsTest : public testsupport::RepoFixture {
 protected:
  // Files under the repository and the home directory with their contents.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& dir : {repo, home}) {
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().string().find("/.git/") == std::string::npos) {
          files[e.path().string()] = testsupport::ReadFile(e.path().string());
        }
      }
    }
    return files;
  }
  void expectFailure(const std::vector<std::string>& args, const std::string& code,
                     const std::string& fragment, testsupport::RunOptions options = {}) {
    auto before = snapshot();
    auto r = quarn(args, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    json envelope = json::parse(r.err);
    EXPECT_EQ(envelope["code"], code) << r.err;
    EXPECT_NE(envelope["error"].get<std::string>().find(fragment), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
  }
  void fault(devserver::Fault f) {
    server.ClearFaults();
    if (f.path.empty()) f.path = "/api/v2/projects/*/tasks";
    server.AddFault(std::move(f));
  }
};

TEST_F(FaultsTest, ErrorStatusesAndBrokenBodies) {
  addTask("t");
  fault({.status = 503, .body = "<html>down</html>"});
  expectFailure({"list"}, "UNKNOWN", ": 503 <html>down</html>");
  fault(
      {.status = 429, .body = "{\"message\":\"slow down\"}", .headers = {{"Retry-After", "120"}}});
  expectFailure({"list"}, "RATE_LIMITED", "slow down (retry-after 2m0s)");
  fault({.status = 200, .body = "{\"items\":[{\"id\":1,"});
  expectFailure({"list"}, "UNKNOWN", "decode GET /projects/");
}

TEST_F(FaultsTest, SlowClosedAndDroppedConnections) {
  writeConfig("http_timeout: 300ms\n");
  fault({.delay = std::chrono::milliseconds(3000)});
  expectFailure({"list"}, "UNKNOWN", "GET /projects/");
  fault({.close_connection = true});
  expectFailure({"list"}, "UNKNOWN", "GET /projects/");
  fault({.path = "/api/v2/**", .close_connection = true});
  expectFailure({"show", "1"}, "UNKNOWN", "GET /projects/");
}

TEST_F(FaultsTest, AConnectionResetInTheMiddleOfTheBodyFails) {
  for (int i = 0; i < 40; ++i) addTask("task " + std::to_string(i));
  // The head and part of the body arrive; reading the rest fails.
  fault({.reset_after_bytes = 3000});
  expectFailure({"list"}, "UNKNOWN", "read response: ");
}

TEST_F(FaultsTest, OversizedBodiesAreCutAndFailToDecode) {
  std::string huge = "{\"items\":[\"" + std::string(40 << 20, 'x') + "\"]}";
  fault({.status = 200, .body = huge});
  expectFailure({"list"}, "UNKNOWN", "decode GET /projects/");
}

TEST_F(FaultsTest, CrossOriginRedirectCarriesNoToken) {
  devserver::Server other;
  ASSERT_TRUE(other.Start());
  fault({.status = 302, .headers = {{"Location", other.BaseURL() + "/api/v2/projects/1/tasks"}}});
  auto r = quarn({"list"});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(other.Requests().empty()) << "the redirect was followed";
  for (const auto& req : other.Requests()) {
    EXPECT_EQ(req.Header("Authorization"), "") << "the token went to another origin";
  }
  EXPECT_EQ(r.out.find(botToken), std::string::npos);
  EXPECT_EQ(r.err.find(botToken), std::string::npos);
}

}  // namespace
}  // namespace quarn
