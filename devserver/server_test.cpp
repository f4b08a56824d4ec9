// The transport side of the development server: connections, the request log, injected faults,
// bearer tokens and token permissions, and its answers to bad input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "devserver/permissions.hpp"
#include "devserver/test_support.hpp"

namespace quarn::devserver {
namespace {

using testing::Answer;
using testing::Send;
using testing::ServerTest;
using namespace std::chrono_literals;

// The log holds six entries in order of arrival: 0 to 2 came over the keep-alive client's single
// connection, 3 to 5 from the Get helper, which opens a new one for each call. That is why the
// count rises by 1 first and stands at 4 in the end. Counting from `before` keeps the test
// independent of connections made earlier.
TEST_F(ServerTest, AKeepAliveClientMakingThreeRequestsOpensOneConnection) {
  const int64_t before = srv.ConnectionCount();
  httplib::Client cli(srv.BaseURL());
  cli.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(cli.Get("/api/v2/info")->status, 200);
  EXPECT_EQ(srv.ConnectionCount() - before, 1);

  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get("/api/v2/info", "").status, 200);
  EXPECT_EQ(srv.ConnectionCount() - before, 4);

  const auto log = srv.Requests();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].connection, log[2].connection);
  EXPECT_NE(log[3].connection, log[4].connection);
}

// The log keeps the query as it came over the wire, while Param decodes it: `done+%3D+false` turns
// into `done = false`, with + read as a space and %3D as an equals sign. Header names are looked
// up without regard to case, so `X-Probe` is found as `x-probe`.
TEST_F(ServerTest, LogsEveryRequestWithWhatTheClientSent) {
  SeedBoard();
  httplib::Client cli(srv.BaseURL());
  // Without this the client may encode the already encoded query again, and the raw query could no
  // longer be compared with the text written here.
  cli.set_url_encode(false);
  auto res = cli.Get("/api/v2/projects/" + std::to_string(project) +
                         "/tasks?filter=done+%3D+false&expand=buckets&page=1",
                     {{"Authorization", "Bearer alice-token"}, {"X-Probe", "yes"}});
  ASSERT_EQ(res->status, 200);
  Post("/api/v2/labels", alice_token, {{"title", "quarn:docs"}});

  const auto log = srv.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v2/projects/" + std::to_string(project) + "/tasks");
  EXPECT_EQ(log[0].query, "filter=done+%3D+false&expand=buckets&page=1");
  EXPECT_EQ(log[0].Param("filter"), "done = false");
  EXPECT_EQ(log[0].ParamValues("expand"), std::vector<std::string>{"buckets"});
  EXPECT_EQ(log[0].Header("x-probe"), "yes");
  EXPECT_EQ(log[0].Header("authorization"), "Bearer alice-token");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(nlohmann::json::parse(log[1].body)["title"], "quarn:docs");
  EXPECT_EQ(log[1].status, 201);

  srv.ClearRequests();
  EXPECT_TRUE(srv.Requests().empty());
}

// With times = 2 the fault uses itself up on the first two requests, and the third reaches the
// real handler. The fault sets no body, so the answer carries the default message, "injected
// failure".
TEST_F(ServerTest, AnInjectedStatusAnswersTheNextRequestsThenTheServerRecovers) {
  srv.AddFault(Fault{.method = "GET",
                     .path = "/api/v2/info",
                     .times = 2,
                     .status = 429,
                     .headers = {{"Retry-After", "120"}}});
  for (int i = 0; i < 2; ++i) {
    const Answer a = Get("/api/v2/info", "");
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.Message(), "injected failure");
    EXPECT_EQ(a.Header("Retry-After"), "120");
  }
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
}

// The GET on the same path passes because the fault names PATCH, and the * stands in for the task
// id. The title is still "t" afterwards, which shows that a fault with a status answers in place
// of the handler and does not merely replace its reply.
TEST_F(ServerTest, AFaultMatchesOnlyItsMethodAndPathPattern) {
  SeedBoard();
  srv.AddFault(Fault{.method = "PATCH",
                     .path = "/api/v2/tasks/*",
                     .status = 503,
                     .body = R"({"message":"down for maintenance"})"});
  const int64_t task = d().AddTask(Task{.project_id = project, .title = "t"});
  const std::string path = "/api/v2/tasks/" + std::to_string(task);
  EXPECT_EQ(Get(path, alice_token).status, 200);
  const Answer patched = Do("PATCH", path, alice_token, R"({"title":"u"})");
  EXPECT_EQ(patched.status, 503);
  EXPECT_EQ(patched.Message(), "down for maintenance");
  EXPECT_EQ(d().FindTask(task)->title, "t");
}

// A fault with a delay but no status only postpones the normal handling, hence the 200. The clock
// is read before the request is sent, so 300 ms is a firm lower bound; no upper bound is checked,
// so a slow machine cannot fail the test.
TEST_F(ServerTest, ADelayHoldsTheAnswerBackThenServesTheRequest) {
  srv.AddFault(Fault{.path = "/api/v2/info", .times = 1, .delay = 300ms});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// The request is still logged, with status 0 standing for "no answer was sent". On the client's
// side the connection was made and the request went out, so the error is Read and not a connection
// error. The single log entry also shows that the client did not retry.
TEST_F(ServerTest, AClosedConnectionGivesTheClientNoAnswerAtAll) {
  srv.AddFault(Fault{.path = "/api/v2/info", .times = 1, .close_connection = true});
  httplib::Client cli(srv.BaseURL());
  auto res = cli.Get("/api/v2/info");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Read);
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].status, 0);
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
}

// The three times have to stay in this order: Stop must return within 5 s, the client gives up
// after 30 s and the fault would hold the request for 60 s. A quick return can then only come from
// Stop cutting the delay short.
TEST_F(ServerTest, StopEndsARequestHeldByADelay) {
  srv.AddFault(Fault{.path = "/api/v2/info", .delay = 60s});
  auto pending = std::async(std::launch::async, [url = srv.BaseURL()] {
    httplib::Client cli(url);
    // The future of std::async waits for its thread when destroyed, so this timeout also limits
    // how long the test hangs if the assertion below returns early.
    cli.set_read_timeout(30);
    return static_cast<bool>(cli.Get("/api/v2/info"));
  });
  // Stop must not run before the request has arrived, or there would be no held request to end and
  // the test would pass or fail for the wrong reason.
  ASSERT_TRUE(srv.WaitForRequests(1, 5s));
  const auto start = std::chrono::steady_clock::now();
  srv.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(pending.get());
}

// Start reports the busy port through its return value, with the address in the text, and the
// failed attempt leaves the server that already owns the port working.
TEST_F(ServerTest, ASecondServerCannotTakeAPortInUse) {
  Server other;
  const auto started = other.Start("127.0.0.1", srv.Port());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "cannot listen on 127.0.0.1:" + std::to_string(srv.Port()));
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
}

TEST_F(ServerTest, BaseURLNamesTheChosenPortWithoutATrailingSlash) {
  EXPECT_GT(srv.Port(), 0);
  EXPECT_EQ(srv.BaseURL(), "http://127.0.0.1:" + std::to_string(srv.Port()));
}

struct AuthCase {
  const char* name;
  const char* authorization;  // null: no header
};

// Each AuthCase runs as a test of its own with the ServerTest fixture set up anew, so the "stale"
// token can be seeded again every time without its text being taken.
class Authentication : public ServerTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(Authentication, RefusesRequestsWithoutAValidBearerToken) {
  // The expiry is set against the server's own clock, one second in its past, so the token is
  // expired from the start and the test need not wait. Just the "expired" case sends it.
  d().AddToken(Token{.text = "stale", .owner_id = alice, .expires_at = d().Now() - 1s});
  httplib::Headers headers;
  // A null must be skipped here, since building a header value from a null pointer is undefined.
  // This makes "missing" (no header) a different case from "empty" (the scheme with nothing after
  // it).
  if (GetParam().authorization != nullptr) {
    headers.emplace("Authorization", GetParam().authorization);
  }
  httplib::Client cli(srv.BaseURL());
  auto res = cli.Get("/api/v2/projects", headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  // The whole body is compared, so all the cases must get the same message and the answer does not
  // tell an unknown token from an expired one.
  EXPECT_EQ(nlohmann::json::parse(res->body),
            (nlohmann::json{{"message", "missing, invalid or expired token"}}));
}

// "bare" sends the text of a valid token without the `Bearer ` prefix, so it fails on the scheme
// alone. The lambda turns each name into a part of the test's name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Authentication,
    ::testing::Values(AuthCase{"missing", nullptr}, AuthCase{"empty", "Bearer "},
                      AuthCase{"unknown", "Bearer nope"}, AuthCase{"basic", "Basic YTpi"},
                      AuthCase{"bare", "alice-token"}, AuthCase{"expired", "Bearer stale"}),
    [](const auto& info) { return std::string(info.param.name); });

// The route table is the contrast to the two public routes: it is refused without a token but open
// to one with no further condition.
TEST_F(ServerTest, PublicRoutesNeedNoToken) {
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
  EXPECT_EQ(Post("/api/v2/login", "", {{"username", "alice"}, {"password", "secret"}}).status, 200);
  EXPECT_EQ(Get("/api/v2/routes", "").status, 401);
  EXPECT_EQ(Get("/api/v2/routes", alice_token).status, 200);
}

// The token holds tasks/read_one and nothing else, so GET on the task works while PATCH on the
// same path is refused with the missing permission, tasks/update, named in the message. The route
// table answers even though the map does not mention it. The last check shows the refused PATCH
// changed nothing.
TEST_F(ServerTest, ALimitedTokenReachesOnlyTheRoutesItsPermissionsName) {
  SeedBoard();
  const int64_t task = d().AddTask(Task{.project_id = project, .title = "t"});
  const std::string limited =
      d().AddToken(Token{.owner_id = alice, .permissions = Permissions{{"tasks", {"read_one"}}}});
  const std::string path = "/api/v2/tasks/" + std::to_string(task);
  EXPECT_EQ(Get(path, limited).status, 200);
  const Answer patch = Do("PATCH", path, limited, R"({"done":true})");
  EXPECT_EQ(patch.status, 403);
  EXPECT_NE(patch.Message().find("tasks/update"), std::string::npos) << patch.Message();
  EXPECT_EQ(Get("/api/v2/projects", limited).status, 403);
  EXPECT_EQ(Get("/api/v2/routes", limited).status, 200);
  EXPECT_FALSE(d().FindTask(task)->done);
}

// The permissions quarn asks for its bot's token.
Permissions botPermissions() {
  // Maps a group to its actions. Two tests share it: one wants the default route table to offer
  // every entry, the other gives it to a token and runs the task commands. An action added here
  // must therefore also be in the route table.
  return {
      {"tasks", {"read_one", "read_all", "create", "update", "position", "read", "update_bulk"}},
      {"projects",
       {"read_one", "read_all", "tasks_by-index", "views_buckets", "views_buckets_create",
        "views_buckets_update", "views_buckets_delete", "views_buckets_tasks",
        "views_buckets_tasks_update", "views_buckets_put", "views_buckets_post",
        "views_buckets_tasks_put"}},
      {"projects_views", {"read_one", "read_all"}},
      {"labels", {"read_one", "read_all", "create", "update", "delete"}},
      {"tasks_comments", {"read_one", "read_all", "create", "update", "delete"}},
      {"tasks_relations", {"create", "delete"}},
      {"tasks_assignees", {"read_all", "create", "delete", "update_bulk"}},
      {"tasks_labels", {"create", "delete", "read_all", "update_bulk"}},
  };
}

TEST_F(ServerTest, TheDefaultRouteTableOffersEveryActionTheBotAsksFor) {
  const Answer routes = Get("/api/v2/routes", alice_token);
  ASSERT_EQ(routes.status, 200);
  for (const auto& [group, actions] : botPermissions()) {
    for (const auto& action : actions) {
      // These two stop the test on failure because `routes` is const, and operator[] on a const
      // JSON object is undefined for a key that is absent.
      ASSERT_TRUE(routes.json.contains(group)) << group;
      ASSERT_TRUE(routes.json[group].contains(action)) << group << "/" << action;
      EXPECT_TRUE(routes.json[group][action]["path"].is_string());
      EXPECT_TRUE(routes.json[group][action]["method"].is_string());
    }
  }
}

// The bot gets a read-write share on the project as well as a token with the permission map, as
// the share concerns the project and the map concerns the routes. The closing requests use actions
// absent from the map, creating a project and creating a token, and so must give 403.
TEST_F(ServerTest, ABotTokenWithTheBotPermissionsReachesEveryEndpointOfTheTaskCommands) {
  SeedBoard();
  const int64_t bot = d().AddBot(alice, "bot-web");
  d().ShareProject(project, bot, kPermissionReadWrite);
  const std::string token = d().AddToken(Token{.owner_id = bot, .permissions = botPermissions()});
  const int64_t other = d().AddTask(Task{.project_id = project, .title = "other"});
  const int64_t label = d().AddLabel(Label{.title = "quarn:x", .created_by = bot});
  const std::string p = "/api/v2/projects/" + std::to_string(project);

  const Answer created = Post(p + "/tasks", token, {{"title", "new"}});
  ASSERT_EQ(created.status, 201) << created.text;
  const std::string t = "/api/v2/tasks/" + std::to_string(created.json["id"].get<int64_t>());
  struct Step {
    std::string method, path, body;
  };
  // The steps run in order against the task just created, and some build on earlier ones: the
  // label has to be attached before the DELETE can remove it.
  const std::vector<Step> steps = {
      {"GET", "/api/v2/info", ""},
      {"GET", p, ""},
      {"GET", p + "/views", ""},
      {"GET", p + "/views/" + std::to_string(kanban) + "/buckets", ""},
      {"GET", p + "/tasks?filter=index+%3D+1&expand=buckets", ""},
      {"GET", t + "?expand=buckets", ""},
      {"PATCH", t, R"({"done":false,"priority":2})"},
      {"PUT",
       p + "/views/" + std::to_string(kanban) + "/buckets/" + std::to_string(buckets[1]) + "/tasks",
       R"({"task_id":)" + created.json["id"].dump() + "}"},
      {"POST", t + "/assignees", R"({"user_id":)" + std::to_string(bot) + "}"},
      {"GET", "/api/v2/labels?q=quarn", ""},
      {"POST", "/api/v2/labels", R"({"title":"quarn:y"})"},
      {"POST", t + "/labels", R"({"label_id":)" + std::to_string(label) + "}"},
      {"DELETE", t + "/labels/" + std::to_string(label), ""},
      {"POST", t + "/comments", R"({"comment":"<p>hi</p>"})"},
      {"POST", t + "/relations",
       R"({"other_task_id":)" + std::to_string(other) + R"(,"relation_kind":"blocked"})"},
  };
  for (const auto& s : steps) {
    const Answer a = Do(s.method, s.path, token, s.body);
    EXPECT_LT(a.status, 300) << s.method << " " << s.path << ": " << a.text;
  }
  EXPECT_EQ(Post("/api/v2/projects", token, {{"title", "mine"}}).status, 403);
  EXPECT_EQ(Post("/api/v2/tokens", token, {{"title", "x"}}).status, 403);
}

struct BadInput {
  const char* name;
  const char* method;
  std::string path;
  std::string body;
  int status;
};

// The paths in the case table are literals such as project 1, view 2 and task 1, because the
// parameters are built before any SetUp runs. The seeding here has to keep producing those ids, or
// a case may get a different status than the one it is about.
class BadInputAnswers : public ServerTest, public ::testing::WithParamInterface<BadInput> {
 protected:
  void SetUp() override {
    // The base class goes first, since the seeding below needs the server and the users it
    // prepares.
    ServerTest::SetUp();
    SeedBoard();
    d().AddTask(Task{.project_id = project, .title = "t"});
  }
};

// Every bad request gets a 4xx answer with a JSON message, and the server keeps serving.
TEST_P(BadInputAnswers, WithAJSONMessageAndTheServerGoesOn) {
  const auto& c = GetParam();
  const Answer a = Do(c.method, c.path, alice_token, c.body);
  EXPECT_EQ(a.status, c.status) << a.text;
  EXPECT_FALSE(a.Message().empty()) << a.text;
  // A plain request after each bad one shows that the bad input did not bring the server down.
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
}

// The id cases mark the borders of parsing. 99999999999999999999 does not fit in 64 bits and `web`
// is no number, so both give 400; 9223372036854775807 is the largest value that fits and -1 parses
// too, so they are merely unknown and give 404. A known path with an unsupported method gives 405,
// an unknown path 404. Types are not converted: the text "1" is no user id and 1.5 no priority.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputAnswers,
    ::testing::Values(
        BadInput{"MalformedJSON", "POST", "/api/v2/projects/1/tasks", "{\"title\":", 400},
        BadInput{"EmptyBody", "POST", "/api/v2/projects/1/tasks", "", 400},
        BadInput{"ArrayBody", "POST", "/api/v2/projects/1/tasks", "[1,2]", 400},
        BadInput{"StringBody", "POST", "/api/v2/labels", "\"title\"", 400},
        BadInput{"TitleIsANumber", "POST", "/api/v2/projects/1/tasks", R"({"title":5})", 400},
        BadInput{"DoneIsText", "PATCH", "/api/v2/tasks/1", R"({"done":"yes"})", 400},
        BadInput{"PriorityIsAFraction", "PATCH", "/api/v2/tasks/1", R"({"priority":1.5})", 400},
        BadInput{"PriorityTooLarge", "PATCH", "/api/v2/tasks/1",
                 R"({"priority":99999999999999999999})", 400},
        BadInput{"UserIDIsText", "POST", "/api/v2/tasks/1/assignees", R"({"user_id":"1"})", 400},
        BadInput{"TaskIDMissing", "PUT", "/api/v2/projects/1/views/2/buckets/1/tasks", "{}", 400},
        BadInput{"HugeIDInPath", "GET", "/api/v2/tasks/99999999999999999999", "", 400},
        BadInput{"MaxIDInPath", "GET", "/api/v2/tasks/9223372036854775807", "", 404},
        BadInput{"NegativeID", "GET", "/api/v2/tasks/-1", "", 404},
        BadInput{"WordForID", "GET", "/api/v2/projects/web", "", 400},
        BadInput{"UnknownRoute", "GET", "/api/v2/nothing/here", "", 404},
        BadInput{"OutsideTheAPI", "GET", "/index.html", "", 404},
        BadInput{"WrongMethod", "DELETE", "/api/v2/projects", "", 405},
        BadInput{"JunkFilter", "GET", "/api/v2/projects/1/tasks?filter=title+~+x", "", 400},
        BadInput{"JunkPage", "GET", "/api/v2/projects/1/tasks?page=two", "", 400},
        BadInput{"JunkExpand", "GET", "/api/v2/tasks/1?expand=everything", "", 400},
        BadInput{"RelationKindIsANumber", "POST", "/api/v2/tasks/1/relations",
                 R"({"other_task_id":1,"relation_kind":3})", 400},
        BadInput{"PermissionsNotAMap", "POST", "/api/v2/tokens",
                 R"({"title":"t","permissions":["tasks"],"expires_at":"9999-12-31T00:00:00Z"})",
                 400},
        BadInput{"BadExpiry", "POST", "/api/v2/tokens",
                 R"({"title":"t","permissions":{"tasks":["read_one"]},"expires_at":"soon"})", 400}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw socket is used because an HTTP client would not send a request this malformed.
TEST_F(ServerTest, GarbageOnTheWireIsRefusedAndTheServerKeepsServing) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(srv.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string junk = "\x01\x02 NOT HTTP AT ALL\r\n\r\n";
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  char buf[512] = {};
  // The buffer starts zeroed and one byte is held back, so the text is terminated even when the
  // read fills it, and std::string(buf) stays within bounds.
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buf).starts_with("HTTP/1.1 400")) << buf;
  EXPECT_EQ(Get("/api/v2/info", "").status, 200);
}

}  // namespace
}  // namespace quarn::devserver
