// Discovery against a real server on a port of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/discover.hpp"
#include "devserver/server.hpp"

namespace quarn::client {
namespace {

using ::testing::StartsWith;

// Each test gets its own server. The frontend URL set here is a marker: finding it in a result
// shows that the Info record came from this server.
class DiscoverHTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.Start());
    srv.Data().SetFrontendURL("http://web.example/");
  }
  base::Context ctx = base::Context::Background();
  devserver::Server srv;
};

TEST_F(DiscoverHTTPTest, FindsTheServerFromWhatPeopleType) {
  const std::string port = std::to_string(srv.Port());
  // All three forms must reduce to the same base URL: a bare host and port, a padded URL ending in
  // "/api/v1/", and one ending in "/api/v2".
  for (std::string typed : {"127.0.0.1:" + port, "  http://127.0.0.1:" + port + "/api/v1/ ",
                            srv.BaseURL() + "/api/v2"}) {
    // The server outlives each pass of the loop, so older requests would break the count below.
    srv.ClearRequests();
    auto got = DiscoverServer(ctx, typed);
    ASSERT_TRUE(got) << typed << ": " << got.error().message();
    EXPECT_EQ(got->BaseURL, srv.BaseURL());
    EXPECT_EQ(got->Info.FrontendURL, "http://web.example/");
    auto reqs = srv.Requests();
    // One request means the first candidate answered and no HTTPS fallback was tried.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/api/v2/info");
    EXPECT_EQ(reqs[0].Header("Authorization"), "");
  }
}

TEST_F(DiscoverHTTPTest, ListsEveryAttemptWhenNothingAnswers) {
  // Only the API suffix is cut, so "/kolvano" stays in both candidates. The port is given, which
  // leaves just the two schemes to try.
  const std::string typed = srv.BaseURL() + "/kolvano/api/v2/";
  auto got = DiscoverServer(ctx, " " + typed);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Code::ValidationError);
  EXPECT_EQ(got.error().cause(), nullptr);
  const std::string https = "https" + srv.BaseURL().substr(4);
  // Only the start is compared, because the text after the last colon describes the connection
  // failure itself.
  EXPECT_THAT(
      got.error().message(),
      StartsWith(fmt::format("couldn't find a Kolvano instance reachable from \"{}\" — "
                             "tried:\n  - {}/kolvano/api/v2/info\n  - {}/kolvano/api/v2/info"
                             "\nlast error: GET /info: Get \"{}/kolvano/api/v2/info\": ",
                             typed, srv.BaseURL(), https, https)));
  // The plain-HTTP attempt reached the server and got its 404; the HTTPS one did not get that far.
  EXPECT_EQ(srv.Requests().size(), 1u);
}

}  // namespace
}  // namespace quarn::client
