// Redirects: followed up to ten times, with the bearer token only for the client's own origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/url.hpp"
#include "client/client.hpp"
#include "client/scripted_server_test_support.hpp"
#include "client/url.hpp"

namespace quarn::client {
namespace {

using ::testing::HasSubstr;
using testing::ScriptedServer;

// Two local servers that differ by port and so are two origins: origin is the one each client is
// built for, other is the foreign target. Both record the requests they see, and the tests judge a
// redirect by those records as well as by the decoded answer.
class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The origin the token belongs to: answers /api/v2/go?to=URL&status=N with that redirect.
    origin.http().Get("/api/v2/go", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.get_param_value("status"));
      res.set_header("Location", req.get_param_value("to"));
    });
    // The same redirect for POST, so that tests can see whether method and body survive the hop.
    origin.http().Post("/api/v2/go", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.get_param_value("status"));
      res.set_header("Location", req.get_param_value("to"));
    });
    // Points back at itself, so only the client's own limit ends the chain.
    origin.http().Get("/api/v2/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/api/v2/loop");
    });
    // Both servers have the same landing path, so the record of requests tells where a redirect
    // ended. The version tells the method that arrived: "landed" for GET, "posted" for POST.
    for (ScriptedServer* s : {&origin, &other}) {
      s->http().Get("/api/v2/info", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"landed"})", "application/json");
      });
      s->http().Post("/api/v2/info", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"posted"})", "application/json");
      });
    }
    // Started last, once the handlers are in place. The ports are read from the running servers by
    // the tests.
    origin.Start();
    other.Start();
  }

  // The query that makes /go answer with a redirect to target. The handler reads both parameters,
  // so both are filled in each time.
  Query to(const std::string& target, int status = 302) {
    return Query{{"to", {target}}, {"status", {std::to_string(status)}}};
  }

  base::Context ctx = base::Context::Background();
  ScriptedServer origin;
  ScriptedServer other;
};

TEST_F(RedirectTest, TheTokenStaysWithItsOrigin) {
  // Leads to the origin server itself, but under the name localhost. The row expects no token
  // there: the host name as written decides, not the machine it reaches.
  const std::string sameOriginOtherHost =
      "http://localhost:" + std::to_string(origin.Port()) + "/api/v2/info";
  struct Case {
    std::string name;
    std::string target;
    ScriptedServer* lands;
    bool authorized;
  } cases[] = {
      {"relative, same origin", "/api/v2/info", &origin, true},
      {"absolute, same origin", origin.BaseURL() + "/api/v2/info", &origin, true},
      {"other port", other.BaseURL() + "/api/v2/info", &other, false},
      {"other host name", sameOriginOtherHost, &origin, false},
  };
  for (const auto& c : cases) {
    Client cl(origin.BaseURL(), "secret-token");
    Info info;
    auto q = to(c.target);
    ASSERT_TRUE(cl.Do(ctx, "GET", "/go", &q, nullptr, &info)) << c.name;
    EXPECT_EQ(info.Version, "landed") << c.name;
    // The newest request is the one after the redirect. For same-server rows the request to /go is
    // in the same record, just before it.
    auto seen = c.lands->Seen().back();
    EXPECT_EQ(seen.path, "/api/v2/info") << c.name;
    EXPECT_EQ(seen.Has("Authorization"), c.authorized) << c.name;
    if (c.authorized) {
      EXPECT_EQ(seen.Header("Authorization"), "Bearer secret-token");
    }
    // Unlike the token, the User-Agent goes along to whichever origin is reached.
    EXPECT_EQ(seen.Header("User-Agent"), UserAgent) << c.name;
  }
  // The very first request, to /go, did carry the token, so its absence after a hop comes from the
  // redirect.
  EXPECT_EQ(origin.Seen().front().Header("Authorization"), "Bearer secret-token");
}

TEST_F(RedirectTest, SeeOtherTurnsAPostIntoAGetWhileTemporaryRedirectsRepeatIt) {
  // 301, 302 and 303 turn the POST into a GET without a body; 307 and 308 repeat the method and
  // the body unchanged.
  struct Case {
    int status;
    std::string method, body, contentType, version;
  } cases[] = {
      {301, "GET", "", "", "landed"},
      {302, "GET", "", "", "landed"},
      {303, "GET", "", "", "landed"},
      {307, "POST", R"({"label_id":1})", "application/json", "posted"},
      {308, "POST", R"({"label_id":1})", "application/json", "posted"},
  };
  for (const auto& c : cases) {
    Client cl(origin.BaseURL(), "t");
    Info info;
    // The target stays on the same origin, since a request with a body is refused elsewhere.
    auto q = to(origin.BaseURL() + "/api/v2/info", c.status);
    ASSERT_TRUE(cl.Do(ctx, "POST", "/go", &q, LabelTask{1}, &info)) << c.status;
    EXPECT_EQ(info.Version, c.version) << c.status;
    auto seen = origin.Seen().back();
    EXPECT_EQ(seen.path, "/api/v2/info") << c.status;
    EXPECT_EQ(seen.method, c.method) << c.status;
    EXPECT_EQ(seen.body, c.body) << c.status;
    // The type must go when the body does: a GET that still named application/json would describe
    // content it does not have.
    EXPECT_EQ(seen.Header("Content-Type"), c.contentType) << c.status;
  }
}

// Given a request with a body (a password, an authorisation code) redirected to another
// origin, the client should fail before sending anything there, whatever the redirect's kind,
// naming both origins; its answer is never taken.
TEST_F(RedirectTest, ARequestWithABodyIsNeverRedirectedToAnotherOrigin) {
  for (int status : {301, 302, 303, 307, 308}) {
    // No token is set, so the refusal must come from the body alone. 301 to 303 are refused too,
    // although the GET they lead to would carry no body.
    Client cl(origin.BaseURL(), "");
    Info info;
    auto q = to(other.BaseURL() + "/api/v2/info", status);
    auto got = cl.Do(ctx, "POST", "/go", &q, LabelTask{1}, &info);
    ASSERT_FALSE(got) << status;
    EXPECT_THAT(got.error().message(), HasSubstr(base::OriginOf(origin.BaseURL()))) << status;
    EXPECT_THAT(got.error().message(), HasSubstr(base::OriginOf(other.BaseURL()))) << status;
    // The record is shared by all rounds, so it must stay empty throughout: not even a GET may
    // arrive.
    EXPECT_TRUE(other.Seen().empty()) << status;
  }
}

TEST_F(RedirectTest, TenRedirectsAreFollowedAndTheEleventhFails) {
  auto got = Client(origin.BaseURL(), "t").Info(ctx);  // plain request for comparison
  ASSERT_TRUE(got);
  // Leaves the plain request above out of the count below.
  const size_t before = origin.Seen().size();
  auto err = Client(origin.BaseURL(), "t").Do(ctx, "GET", "/loop", nullptr, nullptr, nullptr);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().code(), Code::Unknown);
  EXPECT_THAT(err.error().message(), HasSubstr("stopped after 10 redirects"));
  // The first request and ten followed redirects make 11. The eleventh answer is a redirect too,
  // but it is not followed.
  EXPECT_EQ(origin.Seen().size() - before, 11u);
}

}  // namespace
}  // namespace quarn::client
