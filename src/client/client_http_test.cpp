// The request routine against real loopback HTTP servers: what goes on the wire, how answers
// and failures come back, and that one client keeps one connection.
#include <fmt/chrono.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/strings.hpp"
#include "client/client.hpp"
#include "client/scripted_server_test_support.hpp"
#include "client/transport.hpp"
#include "devserver/server.hpp"

namespace quarn::client {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Each test gets a fresh server of its own on loopback, holding one user, one token and one
// project. Tests add data through Data(), replace answers with AddFault and read back what was
// sent from Requests(), so nothing carries over from one test to the next.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.Start());
    auto& d = srv.Data();
    // The user comes first because the token and the project are both recorded under its id. A
    // failed start above ends SetUp, and gtest then skips the test body.
    alice = d.AddUser({.username = "alice", .password = "secret"});
    token = d.AddToken({.owner_id = alice});
    project = d.AddProject({.title = "Web", .identifier = "WEB", .owner_id = alice});
  }

  // A client as callers make it, from a base URL that may end in slashes.
  Client client(std::string tok) { return Client(srv.BaseURL() + "//", std::move(tok)); }

  // An empty log is reported as a failure and answered with a blank record, because back() on an
  // empty vector is undefined. The ASSERT macros cannot be used here: they need a function that
  // returns void.
  devserver::LoggedRequest lastRequest() {
    auto all = srv.Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? devserver::LoggedRequest{} : all.back();
  }

  base::Context ctx = base::Context::Background();
  devserver::Server srv;
  int64_t alice = 0;
  std::string token;
  int64_t project = 0;
};

TEST_F(DevServerTest, URLJoinsBasePathAndSortedFormQuery) {
  Client c = client(token);
  // client() appends "//" to the base URL, so this equality holds only if the constructor strips
  // every trailing slash.
  EXPECT_EQ(c.BaseURL, srv.BaseURL());
  // The parameters are given out of order on purpose: the wire must carry them sorted by name. In
  // the filter a space becomes "+" and "=" becomes "%3D", so "done = false" is sent as
  // "done+%3D+false".
  Query q{{"per_page", {"50"}}, {"page", {"1"}}, {"filter", {"done = false"}}};
  ASSERT_TRUE(c.Do(ctx, "GET", fmt::format("/projects/{}/tasks", project), &q, nullptr, nullptr));
  auto r = lastRequest();
  EXPECT_EQ(r.path, fmt::format("/api/v2/projects/{}/tasks", project));
  EXPECT_EQ(r.query, "filter=done+%3D+false&page=1&per_page=50");

  // A query that is given but has no parameters must look the same to the server as none at all.
  Query empty;
  ASSERT_TRUE(c.Do(ctx, "GET", "/info", &empty, nullptr, nullptr));
  EXPECT_EQ(lastRequest().query, "");
}

TEST_F(DevServerTest, HeadersFollowBodyAndToken) {
  // UserAgent is a global shared by every client in the process, so the old value is put back at
  // the end. The loop uses only EXPECT checks, which do not return early, so the restoring line is
  // reached even after a mismatch.
  const std::string saved = UserAgent;
  UserAgent = "quarn/v9.9.9 (linux/test)";
  Client withToken = client(token);
  Client anonymous = client("");
  Info info;
  TaskPatch patch{.Done = false};

  struct Case {
    std::string name;
    std::function<void()> call;
    std::string contentType, authorization, body;
  } cases[] = {
      {"GET without token",
       [&] { (void)anonymous.Do(ctx, "GET", "/info", nullptr, nullptr, &info); }, "", "", ""},
      {"GET with token", [&] { (void)withToken.Info(ctx); }, "", "Bearer " + token, ""},
      {"POST with body",
       [&] { (void)withToken.Do(ctx, "POST", "/labels", nullptr, LabelTask{7}, nullptr); },
       "application/json", "Bearer " + token, R"({"label_id":7})"},
      {"merge patch", [&] { (void)withToken.UpdateTask(ctx, 99, patch); },
       "application/merge-patch+json", "Bearer " + token, R"({"done":false})"},
      {"DELETE without body", [&] { (void)withToken.RemoveLabelFromTask(ctx, 1, 2); }, "",
       "Bearer " + token, ""},
  };
  // The results of the calls are ignored because only the logged request matters; task 99, for
  // one, was never added. An empty string in the table stands for a header or body that must be
  // absent.
  for (const auto& c : cases) {
    c.call();
    auto r = lastRequest();
    EXPECT_EQ(r.Header("Accept"), "application/json") << c.name;
    EXPECT_EQ(r.Header("User-Agent"), "quarn/v9.9.9 (linux/test)") << c.name;
    EXPECT_EQ(r.Header("Content-Type"), c.contentType) << c.name;
    EXPECT_EQ(r.Header("Authorization"), c.authorization) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  UserAgent = saved;
}

TEST_F(DevServerTest, FailedAnswersMapToCodes) {
  // The page is 6 + 1994 = 2000 bytes long. The expected message keeps the first 512 of them,
  // "<html>" and 506 times "x", followed by the truncation mark.
  const std::string page = "<html>" + std::string(1994, 'x');
  // The text after the status is the body's "message" with outer spaces trimmed, or its "detail",
  // which wins over "title"; a body with none of these is quoted as it is. The retry-after note
  // appears only for a wait above zero: 120 gives "2m0s", while 0, a past date and an unreadable
  // value add nothing.
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Code code;
    std::string message;
  } cases[] = {
      {404, R"({"message":"  no such task  "})", {}, Code::NotFound, "GET /info: 404 no such task"},
      {401, R"({"message":"bad token"})", {}, Code::AuthError, "GET /info: 401 bad token"},
      {403, R"({"message":"forbidden"})", {}, Code::AuthError, "GET /info: 403 forbidden"},
      {409,
       R"({"message":"already assigned"})",
       {},
       Code::Conflict,
       "GET /info: 409 already assigned"},
      {418,
       R"({"detail":"short and stout","title":"t"})",
       {},
       Code::ValidationError,
       "GET /info: 418 short and stout"},
      {429,
       R"({"message":"slow down"})",
       {{"Retry-After", "120"}},
       Code::RateLimited,
       "GET /info: 429 slow down (retry-after 2m0s)"},
      {429,
       R"({"message":"slow down"})",
       {{"Retry-After", "0"}},
       Code::RateLimited,
       "GET /info: 429 slow down"},
      {429,
       R"({"message":"slow down"})",
       {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}},
       Code::RateLimited,
       "GET /info: 429 slow down"},
      {429,
       R"({"message":"slow down"})",
       {{"Retry-After", "whenever"}},
       Code::RateLimited,
       "GET /info: 429 slow down"},
      {502, page, {}, Code::Unknown, "GET /info: 502 " + page.substr(0, 512) + "…(truncated)"},
      {503, "{}", {}, Code::Unknown, "GET /info: 503 {}"},
  };
  Client c = client("");
  for (const auto& k : cases) {
    // Every try answered so: statuses that pass are tried again, and the last answer tells.
    srv.ClearFaults();
    srv.AddFault({.method = "GET",
                  .path = "/api/v2/info",
                  .status = k.status,
                  .body = k.body,
                  .headers = k.headers});
    auto got = c.Info(ctx);
    ASSERT_FALSE(got) << k.status;
    EXPECT_EQ(got.error().code(), k.code) << k.status;
    EXPECT_EQ(got.error().message(), k.message);
    // An answer with an error status is a complete exchange, so there is no lower-level error to
    // carry. An unreachable server, tested further down, does leave a cause.
    EXPECT_EQ(got.error().cause(), nullptr);
  }
}

TEST_F(DevServerTest, RetryAfterAsAFutureDateIsReportedAsTimeLeft) {
  // One hour ahead, in IMF-fixdate.
  auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
            std::chrono::hours(1);
  // The time was floored to whole seconds because %S prints a fraction for finer clocks, which the
  // HTTP date format does not allow.
  std::string date = fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", at);
  srv.AddFault({.path = "/api/v2/info",
                .status = 429,
                .body = R"({"message":"later"})",
                .headers = {{"Retry-After", date}}});
  // The expected text accepts a full hour or 59m50s to 59m59s, which leaves about ten seconds
  // between formatting the date and reading the answer.
  auto got = client("").Info(ctx);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Code::RateLimited);
  // The time left depends on when the answer arrives within the current second.
  EXPECT_THAT(got.error().message(),
              MatchesRegex(R"(GET /info: 429 later \(retry-after (1h0m0s|59m5[0-9]s)\))"));
}

TEST_F(DevServerTest, ARealNotFoundCarriesTheServersMessage) {
  // No fault is set here: id 999 does not exist, so the dev server's own handler answers. Its
  // wording is its own affair, hence the check of the prefix only.
  auto got = client(token).GetTask(ctx, 999);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Code::NotFound);
  EXPECT_THAT(got.error().message(), StartsWith("GET /tasks/999: 404 "));
}

TEST_F(DevServerTest, UndecodableSuccessIsAPlainError) {
  srv.AddFault({.path = "/api/v2/info", .status = 200, .body = "<html>welcome</html>"});
  auto got = client("").Info(ctx);
  ASSERT_FALSE(got);
  // A 200 answer that does not decode gives an error without a code. AsError, used below, is what
  // turns such an error into Unknown.
  EXPECT_FALSE(got.error().coded());
  EXPECT_THAT(got.error().message(), StartsWith("decode GET /info: "));
  EXPECT_EQ(output::AsError(got.error()).code(), Code::Unknown);
}

TEST_F(DevServerTest, OneConnectionCarriesEveryCallOfAClient) {
  Client c = client(token);
  // Connections are counted as a difference from this point, so the result does not depend on what
  // the server counted before. The client does not call ExpectSideBySide, which would bring a
  // spare connection.
  const int64_t before = srv.ConnectionCount();
  ASSERT_TRUE(c.Info(ctx));
  ASSERT_TRUE(c.ListProjects(ctx));
  auto created = c.CreateTask(ctx, project, Task{.Title = "a", .ProjectID = project});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_FALSE(c.GetTask(ctx, 999));  // an error answer keeps the connection too
  ASSERT_TRUE(c.UpdateTask(ctx, created->ID, TaskPatch{.Priority = 2}));
  ASSERT_TRUE(c.GetTask(ctx, created->ID));
  EXPECT_EQ(srv.ConnectionCount() - before, 1);
  for (const auto& r : srv.Requests()) EXPECT_EQ(r.connection, srv.Requests().front().connection);
}

TEST_F(DevServerTest, PagingFetchesEveryPageInOrder) {
  for (int i = 1; i <= 120; ++i) {
    srv.Data().AddTask({.project_id = project, .title = fmt::format("t{}", i)});
  }
  // Clearing the log makes the count of three requests below cover the listing alone.
  srv.ClearRequests();
  // 120 tasks at 50 a page make pages of 50, 50 and 20, so three requests. Page = 7 must have no
  // effect, since the listing starts at page 1 and counts up itself, and PerPage left at 0 is sent
  // as 50.
  TaskListOptions opts{.Filter = "done = false", .Page = 7, .Expand = {"buckets"}};
  auto tasks = client(token).ListProjectTasks(ctx, project, &opts);
  ASSERT_TRUE(tasks) << tasks.error().message();
  ASSERT_EQ(tasks->size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ((*tasks)[i].Title, fmt::format("t{}", i + 1));
  auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i].query,
              fmt::format("expand=buckets&filter=done+%3D+false&page={}&per_page=50", i + 1));
  }
}

TEST_F(DevServerTest, CancellingTheContextEndsAWaitingRequest) {
  // The delay is longer than the client's default limit of 30 seconds, so a cancel that went
  // unnoticed would show up as a timeout with a different error, not as a pass.
  srv.AddFault({.path = "/api/v2/info", .delay = std::chrono::minutes(2)});
  base::Context cancellable = ctx.WithCancel();
  std::thread canceller([&] {
    // Waiting until the server has seen the request makes the cancel hit a call in progress
    // instead of one not yet sent. The one-minute bound keeps join() from blocking for good if no
    // request arrives.
    srv.WaitForRequests(1, std::chrono::minutes(1));
    cancellable.Cancel();
  });
  auto got = client("").Info(cancellable);
  // Join before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Code::Unknown);
  // The code is the general Unknown, so callers tell a cancel from other failures by Is(), which
  // finds the context's error inside the coded one.
  EXPECT_TRUE(got.error().Is(base::ErrCanceled));
  EXPECT_EQ(got.error().message(),
            fmt::format("GET /info: Get \"{}/api/v2/info\": context canceled", srv.BaseURL()));
}

TEST_F(DevServerTest, TimeLimitsEndAWaitingRequest) {
  srv.AddFault({.path = "/api/v2/info", .delay = std::chrono::minutes(2)});

  // Here the context's deadline of 200 ms is the shorter limit and ends the request, well before
  // the client's own 30 seconds.
  auto byDeadline = client("").Info(ctx.WithTimeout(std::chrono::milliseconds(200)));
  ASSERT_FALSE(byDeadline);
  EXPECT_EQ(byDeadline.error().code(), Code::Unknown);
  EXPECT_TRUE(byDeadline.error().Is(base::ErrDeadlineExceeded));

  Client c = client("");
  c.Timeout = std::chrono::milliseconds(200);
  auto byClient = c.Info(ctx);
  ASSERT_FALSE(byClient);
  EXPECT_EQ(byClient.error().code(), Code::Unknown);
  // The client's own Timeout must not look like an expired context: the caller's context is still
  // live, so only the first case matches ErrDeadlineExceeded.
  EXPECT_FALSE(byClient.error().Is(base::ErrDeadlineExceeded));
  EXPECT_THAT(byClient.error().message(), StartsWith("GET /info: Get \""));
}

TEST_F(DevServerTest, DoRawReturnsFailedAnswersWithoutError) {
  srv.AddFault({.path = "/api/v2/tasks/5",
                .status = 500,
                .body = "boom",
                .headers = {{"Retry-After", "30"}}});
  Client c = client(token);
  Query q{{"expand", {"a b"}}};
  auto got = c.DoRaw(ctx, "POST", "/tasks/5", &q, R"({"raw":true})");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Status, 500);
  EXPECT_EQ(got->Body, "boom");
  // The header's plain number counts seconds and comes back as a duration, even though the status
  // is 500 and not 429.
  EXPECT_EQ(got->RetryAfter, std::chrono::seconds(30));
  auto r = lastRequest();
  EXPECT_EQ(r.query, "expand=a+b");
  EXPECT_EQ(r.body, R"({"raw":true})");
  // DoRaw does not inspect the body bytes, yet still labels them as JSON.
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
}

TEST_F(DevServerTest, RequestsThatCannotBeBuiltAreNotSent) {
  // A line break inside the token would end the Authorization header and begin another one, so the
  // request is refused while it is being built.
  Client c = client("tok\r\nX-Injected: 1");
  // The middle pair has a well-formed method and path, so there the token alone is the reason for
  // the refusal.
  for (auto [method, path] : {std::pair<std::string, std::string>{"GET /x HTTP/1.1\r\n", "/info"},
                              {"GET", "/info"},
                              {"GET", "/in fo"}}) {
    auto got = c.DoRaw(ctx, method, path, nullptr, "");
    ASSERT_FALSE(got) << base::Quote(method) << " " << path;
    EXPECT_THAT(got.error().message(), StartsWith("build request: "));
  }
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(TransportFailureTest, AnUnreachableServerIsUnknownWithCause) {
  std::string base;
  {
    // The server lives only inside this block. Its address is copied out, so the client below
    // calls a port where the server no longer listens.
    devserver::Server gone;
    ASSERT_TRUE(gone.Start());
    base = gone.BaseURL();
  }
  auto got = Client(base, "").Info(base::Context::Background());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), Code::Unknown);
  EXPECT_THAT(got.error().message(),
              StartsWith(fmt::format("GET /info: Get \"{}/api/v2/info\": ", base)));
  EXPECT_NE(got.error().cause(), nullptr);
}

// For answers scripted by hand. Tests register their handlers on http() first and then call Start,
// so no request can arrive ahead of its route; Seen() lists the requests that came in.
class ScriptedTest : public ::testing::Test {
 protected:
  base::Context ctx = base::Context::Background();
  testing::ScriptedServer srv;
};

TEST_F(ScriptedTest, NoContentLeavesTheRecordAsItWas) {
  srv.http().Get("/api/v2/info",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  srv.Start();
  // The preset value shows that a 204, which has no body, never reaches the decoder: the call
  // succeeds and the record stays untouched.
  Info info{.Version = "kept"};
  ASSERT_TRUE(Client(srv.BaseURL(), "").Do(ctx, "GET", "/info", nullptr, nullptr, &info));
  EXPECT_EQ(info.Version, "kept");
}

TEST_F(ScriptedTest, AFailedPageFailsTheWholeList) {
  srv.http().Get("/api/v2/projects", [](const httplib::Request& req, httplib::Response& res) {
    // Page 1 announces three pages and succeeds, then page 2 fails. The caller gets the error
    // alone, not the items already received.
    if (req.get_param_value("page") == "2") {
      res.status = 500;
      return;
    }
    res.set_content(R"({"items":[{"id":1,"title":"p"}],"total_pages":3})", "application/json");
  });
  srv.Start();
  auto got = Client(srv.BaseURL(), "").ListProjects(ctx);
  ASSERT_FALSE(got);
  // The failed answer has no body to quote, so the message falls back to the standard phrase for
  // the status.
  EXPECT_EQ(got.error().message(), "GET /projects: 500 Internal Server Error");
  // Two requests mean that the 500 was not tried again and that page 3 was never asked for.
  EXPECT_EQ(srv.Seen().size(), 2u);
}

TEST_F(ScriptedTest, AListWithoutTotalPagesTakesOneRequest) {
  srv.http().Get("/api/v2/projects", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"items":[{"id":1,"title":"p"},null]})", "application/json");
  });
  srv.Start();
  auto got = Client(srv.BaseURL(), "").ListProjects(ctx);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);  // the null item is dropped
  EXPECT_EQ((*got)[0].ID, 1);
  // The page is not empty, but without total_pages it counts as the last one, so no second request
  // goes out to check.
  EXPECT_EQ(srv.Seen().size(), 1u);
}

// The same request would bring the same answer again: a body over the limit is not tried again.
TEST_F(ScriptedTest, BodiesOverTheLimitAreAReadErrorAndNothingOfThemIsKept) {
  srv.http().Get("/api/v2/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(maxBodyBytes + 1000, 'a'), "application/octet-stream");
  });
  srv.http().Get("/api/v2/projects", [](const httplib::Request&, httplib::Response& res) {
    // The JSON around the filler adds 11 + 3 bytes, so this body is 14 bytes over the limit.
    res.set_content(R"({"items":[")" + std::string(maxBodyBytes, 'p') + R"("]})",
                    "application/json");
  });
  srv.http().Get("/api/v2/full", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(maxBodyBytes, 'a'), "application/octet-stream");
  });
  srv.Start();
  Client c(srv.BaseURL(), "");
  auto got = c.DoRaw(ctx, "GET", "/big", nullptr, "");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Status, 200);
  EXPECT_EQ(got->Body.size(), 0u);
  // For DoRaw an oversized body is not a failed call: the status is still reported and the reason
  // stands in ReadError.
  ASSERT_TRUE(got->ReadError);
  EXPECT_EQ(got->ReadError->message(), "body larger than 32 MiB");
  EXPECT_EQ(srv.Seen().size(), 1u);
  // The same condition through a decoding call is a failure, because there is no complete body to
  // decode. The count below rises by just one, so this request was not repeated either.
  auto projects = c.ListProjects(ctx);
  ASSERT_FALSE(projects);
  EXPECT_NE(projects.error().message().find("read response: body larger than 32 MiB"),
            std::string::npos)
      << projects.error().message();
  EXPECT_EQ(srv.Seen().size(), 2u);
  // A body of exactly the limit is read whole.
  auto full = c.DoRaw(ctx, "GET", "/full", nullptr, "");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->Body.size(), maxBodyBytes);
  EXPECT_FALSE(full->ReadError);
}

TEST_F(ScriptedTest, ProxiesFromTheEnvironmentServeOtherHostsOnly) {
  // The scripted server plays the proxy: it answers whatever it is asked for.
  srv.http().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  srv.Start();
  devserver::Server local;
  ASSERT_TRUE(local.Start());

  // The environment belongs to the whole process, so the variable is set only around the two calls
  // and removed before the ASSERT below, which could leave the test early.
  setenv("http_proxy", srv.BaseURL().c_str(), 1);
  // Names under ".invalid" are reserved and never resolve, so this call can succeed only by way of
  // the proxy.
  auto viaProxy = Client("http://kolvano.invalid", "").Info(ctx);
  auto direct = Client(local.BaseURL(), "").Info(ctx);
  unsetenv("http_proxy");

  EXPECT_TRUE(viaProxy) << viaProxy.error().message();
  EXPECT_TRUE(direct) << direct.error().message();
  auto seen = srv.Seen();
  // One request at the proxy and one at the local server show that the loopback address was
  // reached directly although the variable was set.
  ASSERT_EQ(seen.size(), 1u);
  // The proxy must be told the host that was asked for, not its own address.
  EXPECT_EQ(seen[0].Header("Host"), "kolvano.invalid");
  EXPECT_EQ(local.Requests().size(), 1u);
}

}  // namespace
}  // namespace quarn::client
