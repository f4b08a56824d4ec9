// Every server operation against the development server: the exact request it sends and the
// record it hands back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.hpp"
#include "devserver/server.hpp"

namespace quarn::client {
namespace {

// What one request put on the wire.
struct Wire {
  // Expected values are written as braced lists, so the order of these members matters. An empty
  // string in such a list asserts that the part was absent or empty.
  std::string method, path, query, body, contentType;
  bool operator==(const Wire&) const = default;
};

// GoogleTest prints both sides through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Wire& w) {
  return os << w.method << " " << w.path << "?" << w.query << " [" << w.contentType << "] "
            << w.body;
}

// Every test starts with a new server holding the same small data set. The client carries a token
// owned by alice, who also owns the project and created the label.
class EndpointsTest : public ::testing::Test {
 protected:
  // The order follows the IDs: the user comes before the token and project, the project before the
  // view and task, and the view before its buckets.
  void SetUp() override {
    ASSERT_TRUE(srv.Start());
    auto& d = srv.Data();
    alice = d.AddUser({.username = "alice", .password = "secret"});
    c = Client(srv.BaseURL(), d.AddToken({.owner_id = alice}));
    project = d.AddProject({.title = "Web", .identifier = "WEB", .owner_id = alice});
    view = d.AddView({.project_id = project, .title = "Board", .view_kind = "kanban"});
    todo = d.AddBucket({.view_id = view, .title = "Todo"});
    doing = d.AddBucket({.view_id = view, .title = "Doing"});
    task = d.AddTask({.project_id = project, .title = "first"});
    label = d.AddLabel({.title = "quarn:branch:main", .created_by = alice});
  }

  // Returns the newest request, or an empty Wire when there was none. Call it right after the
  // operation under test, because any later request replaces the answer, and of several requests
  // only the final one is seen.
  Wire last() {
    auto all = srv.Requests();
    if (all.empty()) return {};
    const auto& r = all.back();
    return {r.method, r.path, r.query, r.body, r.Header("Content-Type")};
  }

  base::Context ctx = base::Context::Background();
  devserver::Server srv;
  // Starts out empty because the address and token exist only once SetUp has started the server.
  Client c;
  int64_t alice = 0, project = 0, view = 0, todo = 0, doing = 0, task = 0, label = 0;
};

TEST_F(EndpointsTest, TaskOperations) {
  auto got = c.GetTask(ctx, task);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Title, "first");
  // SetUp never names a bucket for this task, yet it is expected in the view's first one.
  EXPECT_EQ(got->CurrentBucketID(view), todo);
  EXPECT_EQ(last(), (Wire{"GET", fmt::format("/api/v2/tasks/{}", task), "expand=buckets", "", ""}));

  Task t{.Title = "second",
         .Description = "<p>d</p>",
         .Priority = 0,
         .ProjectID = project,
         .BucketID = doing};
  auto created = c.CreateTask(ctx, project, t);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Title, "second");
  EXPECT_EQ(last(), (Wire{"POST", fmt::format("/api/v2/projects/{}/tasks", project), "",
                          fmt::format(R"({{"id":0,"title":"second",)"
                                      R"("description":"\u003cp\u003ed\u003c/p\u003e",)"
                                      R"("done":false,"project_id":{},)"
                                      R"("created":"0001-01-01T00:00:00Z",)"
                                      R"("updated":"0001-01-01T00:00:00Z","bucket_id":{}}})",
                                      project, doing),
                          "application/json"}));

  // Unlike in the creation above, a priority of 0 is sent here, so a patch can reset it. Fields
  // not set in the patch stay out of the body, and the content type is that of a JSON merge patch.
  auto updated = c.UpdateTask(ctx, created->ID, TaskPatch{.Priority = 0});
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(last(), (Wire{"PATCH", fmt::format("/api/v2/tasks/{}", created->ID), "",
                          R"({"priority":0})", "application/merge-patch+json"}));

  ASSERT_TRUE(c.MoveTaskToBucket(ctx, project, view, todo, created->ID));
  EXPECT_EQ(last(),
            (Wire{"PUT",
                  fmt::format("/api/v2/projects/{}/views/{}/buckets/{}/tasks", project, view, todo),
                  "", fmt::format(R"({{"task_id":{}}})", created->ID), "application/json"}));
  EXPECT_EQ(srv.Data().TaskBucket(created->ID, view), todo);

  ASSERT_TRUE(c.AddAssignee(ctx, task, alice));
  EXPECT_EQ(last(), (Wire{"POST", fmt::format("/api/v2/tasks/{}/assignees", task), "",
                          fmt::format(R"({{"user_id":{}}})", alice), "application/json"}));
  // Assigning the same user twice is an error, not a silent success. A caller that only wants the
  // user assigned has to accept Conflict.
  auto again = c.AddAssignee(ctx, task, alice);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), Code::Conflict);
  // The user is named in the path, so the request has neither body nor content type.
  ASSERT_TRUE(c.RemoveAssignee(ctx, task, alice));
  EXPECT_EQ(last(), (Wire{"DELETE", fmt::format("/api/v2/tasks/{}/assignees/{}", task, alice), "",
                          "", ""}));
  EXPECT_TRUE(srv.Data().FindTask(task)->assignees.empty());
  // Removing an assignee who is already gone gives NotFound, the counterpart of Conflict above.
  auto gone = c.RemoveAssignee(ctx, task, alice);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code(), Code::NotFound);

  auto comment = c.AddTaskComment(ctx, task, "<p>done</p>");
  ASSERT_TRUE(comment) << comment.error().message();
  // The escapes exist only on the wire; the caller gets back the same HTML it passed in.
  EXPECT_EQ(comment->Comment, "<p>done</p>");
  EXPECT_EQ(last().body, R"({"id":0,"comment":"\u003cp\u003edone\u003c/p\u003e",)"
                         R"("created":"0001-01-01T00:00:00Z","updated":"0001-01-01T00:00:00Z"})");

  // The first task goes into the path and the second into the body as other_task_id, so swapping
  // the arguments would reverse the relation.
  auto relation = c.CreateRelation(ctx, created->ID, task, "blocked");
  ASSERT_TRUE(relation) << relation.error().message();
  EXPECT_EQ(last(), (Wire{"POST", fmt::format("/api/v2/tasks/{}/relations", created->ID), "",
                          fmt::format(R"({{"other_task_id":{},"relation_kind":"blocked"}})", task),
                          "application/json"}));

  ASSERT_TRUE(c.AddLabelToTask(ctx, task, label));
  EXPECT_EQ(last(), (Wire{"POST", fmt::format("/api/v2/tasks/{}/labels", task), "",
                          fmt::format(R"({{"label_id":{}}})", label), "application/json"}));
  ASSERT_TRUE(c.RemoveLabelFromTask(ctx, task, label));
  EXPECT_EQ(last(),
            (Wire{"DELETE", fmt::format("/api/v2/tasks/{}/labels/{}", task, label), "", "", ""}));

  // The project holds two tasks by now, so a single result shows that the filter was applied. It
  // selects by the task's index, not its ID.
  TaskListOptions opts{.Filter = fmt::format("index = {}", created->Index), .PerPage = 10};
  auto found = c.ListProjectTasks(ctx, project, &opts);
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].ID, created->ID);
  // The filter is form-encoded: a space becomes "+" and "=" becomes "%3D". PerPage replaces the
  // page size of 50 seen in the other listings.
  EXPECT_EQ(last().query, fmt::format("filter=index+%3D+{}&page=1&per_page=10", created->Index));
}

TEST_F(EndpointsTest, ProjectViewAndBucketOperations) {
  auto projects = c.ListProjects(ctx);
  ASSERT_TRUE(projects) << projects.error().message();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0].Identifier, "WEB");
  // Without options the listing asks for pages of 50, and one page is enough for the single
  // project.
  EXPECT_EQ(last(), (Wire{"GET", "/api/v2/projects", "page=1&per_page=50", "", ""}));

  auto p = c.GetProject(ctx, project);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->Title, "Web");

  auto created = c.CreateProject(ctx, Project{.Title = "New", .Identifier = "NEW"});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(last(), (Wire{"POST", "/api/v2/projects", "",
                          R"({"id":0,"title":"New","identifier":"NEW"})", "application/json"}));

  auto views = c.ListProjectViews(ctx, project);
  ASSERT_TRUE(views) << views.error().message();
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ((*views)[0].ViewKind, "kanban");
  // Views are requested without paging parameters, unlike projects and labels; buckets below are
  // too.
  EXPECT_EQ(last(), (Wire{"GET", fmt::format("/api/v2/projects/{}/views", project), "", "", ""}));

  auto buckets = c.ListBuckets(ctx, project, view);
  ASSERT_TRUE(buckets) << buckets.error().message();
  ASSERT_EQ(buckets->size(), 2u);
  EXPECT_EQ((*buckets)[1].Title, "Doing");
  EXPECT_EQ(last().query, "");

  // A null bucket is allowed and sends the same body as an empty one. Only the request is checked
  // here, not whether the server accepts an empty title.
  auto bucket = c.CreateBucket(ctx, project, view, nullptr);
  EXPECT_EQ(last().body, R"({"id":0,"title":"","project_view_id":0})");
  Bucket done{.Title = "Done"};
  bucket = c.CreateBucket(ctx, project, view, &done);
  ASSERT_TRUE(bucket) << bucket.error().message();
  EXPECT_EQ(bucket->Title, "Done");
  // The view ID is taken from the path; project_view_id stays 0 in the body.
  EXPECT_EQ(last(),
            (Wire{"POST", fmt::format("/api/v2/projects/{}/views/{}/buckets", project, view), "",
                  R"({"id":0,"title":"Done","project_view_id":0})", "application/json"}));
}

TEST_F(EndpointsTest, LabelOperations) {
  // An empty search text leaves the q parameter out altogether.
  auto all = c.ListLabels(ctx, "");
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(last().query, "page=1&per_page=50");
  // The text matches inside "quarn:branch:main", so the search is by substring. A caller after one
  // exact title must still compare the titles it gets back.
  auto some = c.ListLabels(ctx, "branch:ma");
  ASSERT_TRUE(some) << some.error().message();
  ASSERT_EQ(some->size(), 1u);
  EXPECT_EQ(last().query, "page=1&per_page=50&q=branch%3Ama");

  auto created = c.CreateLabel(ctx, Label{.Title = "quarn:x"});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Title, "quarn:x");
  EXPECT_EQ(last().body, R"({"id":0,"title":"quarn:x","created":"0001-01-01T00:00:00Z",)"
                         R"("updated":"0001-01-01T00:00:00Z"})");
}

// Follows the steps of setting up a bot, where later ones use earlier results: the route table
// yields the token's permissions, and the new bot's ID becomes the token's owner.
TEST_F(EndpointsTest, OnboardingOperations) {
  auto info = c.Info(ctx);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->Version.empty());

  auto routes = c.Routes(ctx);
  ASSERT_TRUE(routes) << routes.error().message();
  EXPECT_TRUE(routes->contains("tasks"));

  auto bot = c.CreateBotUser(ctx, "bot-web", "");
  ASSERT_TRUE(bot) << bot.error().message();
  // The empty third argument is omitted from the body instead of being sent as an empty string.
  EXPECT_EQ(last(), (Wire{"POST", "/api/v2/user/bots", "", R"({"username":"bot-web"})",
                          "application/json"}));
  // A username already in use shows up as ValidationError, not Conflict, because the code follows
  // from the status.
  auto twice = c.CreateBotUser(ctx, "bot-web", "Web bot");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code(), Code::ValidationError);  // the server answers 400

  auto found = c.FindMyBotByUsername(ctx, "bot-web");
  ASSERT_TRUE(found) << found.error().message();
  // There are two layers: the outer result says whether the listing worked, the inner optional
  // whether a bot has that name.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->ID, bot->ID);
  EXPECT_EQ(last(), (Wire{"GET", "/api/v2/user/bots", "page=1&per_page=50", "", ""}));
  // Names are compared with case, so "Bot-Web" is not found. That is an empty optional, not an
  // error.
  auto other = c.FindMyBotByUsername(ctx, "Bot-Web");
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_FALSE(other->has_value());

  auto share = c.ShareProjectWithUser(
      ctx, project, ProjectUser{.Username = "bot-web", .Permission = PermissionReadWrite});
  ASSERT_TRUE(share) << share.error().message();
  // The user is identified by name, and PermissionReadWrite travels as the number 1.
  EXPECT_EQ(last(), (Wire{"POST", fmt::format("/api/v2/projects/{}/users", project), "",
                          R"({"username":"bot-web","permission":1})", "application/json"}));

  APIToken want{.Title = "quarn bot-web",
                .Permissions = PermissionsForBot(*routes),
                .ExpiresAt = FarFuture,
                .OwnerID = bot->ID};
  auto minted = c.CreateToken(ctx, want);
  ASSERT_TRUE(minted) << minted.error().message();
  EXPECT_FALSE(minted->Token.empty());
  // The permissions depend on the server's route table, so the expected body is encoded from the
  // same record instead of being spelled out.
  EXPECT_EQ(last().body, base::EncodeJson(want));
  // Pins the date as literal text, because the comparison above would still hold if both sides
  // encoded it differently.
  EXPECT_THAT(last().body, ::testing::HasSubstr(R"("expires_at":"9999-12-31T00:00:00Z")"));
}

// Given a server without bot users, which answers 404 to the listing of bots as to the
// creation of one, each should say so; any other failure of the listing should stay as it is.
TEST_F(EndpointsTest, AServerWithoutBotUsersSaysSo) {
  srv.Data().SetBotUsersAvailable(false);
  // The specific code must replace NotFound on the outside while the original error stays
  // reachable as the cause. The ASSERT leaves only this lambda, not the test calling it.
  auto saysSo = [](const output::Error& e) {
    EXPECT_EQ(e.code(), Code::BotUsersUnavailable);
    EXPECT_EQ(e.message(),
              "this Kolvano instance does not expose /user/bots — upgrade to a newer version");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->code(), Code::NotFound);
  };
  auto bot = c.CreateBotUser(ctx, "bot-web", "");
  ASSERT_FALSE(bot);
  saysSo(bot.error());
  auto bots = c.ListBotUsers(ctx);
  ASSERT_FALSE(bots);
  saysSo(bots.error());
  // The lookup has to pass the failure on; an empty optional would wrongly say that the bot merely
  // does not exist.
  auto found = c.FindMyBotByUsername(ctx, "bot-web");
  ASSERT_FALSE(found);
  saysSo(found.error());

  // The route must work again, so that the 403 added next is the only reason for the listing to
  // fail.
  srv.Data().SetBotUsersAvailable(true);
  srv.AddFault({.method = "GET", .path = "/api/v2/user/bots", .status = 403});
  auto refused = c.ListBotUsers(ctx);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().Has(Code::BotUsersUnavailable)) << refused.error().message();
  // Calling rfind with position 0 and expecting 0 tests for a prefix, here the method, path and
  // status that mapHTTPError puts first.
  EXPECT_EQ(refused.error().message().rfind("GET /user/bots: 403", 0), 0u)
      << refused.error().message();
}

TEST_F(EndpointsTest, LoginAndCodeExchange) {
  // An empty token, as both login and code exchange happen before the caller has one.
  Client anonymous(srv.BaseURL(), "");
  auto login = anonymous.Login(
      ctx, LoginRequest{.Username = "alice", .Password = "secret", .LongToken = true});
  ASSERT_TRUE(login) << login.error().message();
  EXPECT_FALSE(login->Token.empty());
  EXPECT_EQ(last(), (Wire{"POST", "/api/v2/login", "",
                          R"({"username":"alice","password":"secret","long_token":true})",
                          "application/json"}));
  // A wrong password gives AuthError, the code mapStatusToCode uses for 401 and 403.
  auto wrong = anonymous.Login(ctx, LoginRequest{.Username = "alice", .Password = "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code(), Code::AuthError);

  // The server does not know this code, so the exchange must fail. The point is the request: its
  // path and the names of all five fields in the body.
  auto exchange = anonymous.ExchangeOAuthCode(
      ctx, OAuthTokenRequest{.GrantType = "authorization_code",
                             .Code = "unknown",
                             .ClientID = "quarn-cli",
                             .RedirectURI = "http://127.0.0.1:1/callback",
                             .CodeVerifier = "v"});
  ASSERT_FALSE(exchange);
  EXPECT_EQ(last().path, "/api/v2/oauth/token");
  EXPECT_EQ(last().body,
            R"({"grant_type":"authorization_code","code":"unknown","client_id":"quarn-cli",)"
            R"("redirect_uri":"http://127.0.0.1:1/callback","code_verifier":"v"})");
}

}  // namespace
}  // namespace quarn::client
