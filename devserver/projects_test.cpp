// Projects over HTTP: who sees what, creating projects, sharing, views and buckets.
#include "devserver/test_support.hpp"

namespace quarn::devserver {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::ServerTest;

// Starts each test with the seeded board, which Alice can reach, and with Bob, who has a token but
// no access to the board until a test shares it with him.
class ProjectsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    SeedBoard();
    bob = d().AddUser(User{.username = "bob", .password = "pw"});
    bob_token = d().AddToken(Token{.text = "bob-token", .owner_id = bob});
    p = "/api/v2/projects/" + std::to_string(project);
  }

  int64_t bob = 0;
  std::string bob_token;
  std::string p;
};

TEST_F(ProjectsTest, AUserSeesOnlyProjectsTheyOwnOrThatAreSharedWithThem) {
  // Alice must list two projects, the board and the archived one, so archiving does not hide a
  // project; Bob's is there to be left out.
  const int64_t bobs = d().AddProject(Project{.title = "Bob's", .owner_id = bob});
  const int64_t archived =
      d().AddProject(Project{.title = "Old", .is_archived = true, .owner_id = alice});
  const Answer listed = Get("/api/v2/projects", alice_token);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.json["total"], 2);
  EXPECT_EQ(listed.json["items"][0]["id"], project);
  EXPECT_EQ(listed.json["items"][1]["id"], archived);
  EXPECT_EQ(listed.json["items"][1]["is_archived"], true);
  // A project that exists but is closed to the caller answers 403, an id that does not exist 404.
  EXPECT_EQ(Get("/api/v2/projects/" + std::to_string(bobs), alice_token).status, 403);
  EXPECT_EQ(Get("/api/v2/projects/424242", alice_token).status, 404);

  EXPECT_EQ(Get(p, bob_token).status, 403);
  EXPECT_EQ(Get(p + "/tasks", bob_token).status, 403);
  // The request that was just refused must succeed after the share, with the same token.
  d().ShareProject(project, bob, kPermissionRead);
  const Answer shared = Get(p, bob_token);
  EXPECT_EQ(shared.status, 200);
  EXPECT_EQ(shared.json["identifier"], "WEB");
  EXPECT_EQ(Get("/api/v2/projects", bob_token).json["total"], 2);
}

TEST_F(ProjectsTest, AReadOnlyShareMayReadButNotChange) {
  d().ShareProject(project, bob, kPermissionRead);
  // Seeded directly, because Bob's own attempt to create a task is refused below.
  const int64_t task = d().AddTask(Task{.project_id = project, .title = "t"});
  EXPECT_EQ(Get("/api/v2/tasks/" + std::to_string(task), bob_token).status, 200);
  EXPECT_EQ(Post(p + "/tasks", bob_token, {{"title", "x"}}).status, 403);
  EXPECT_EQ(
      Do("PATCH", "/api/v2/tasks/" + std::to_string(task), bob_token, R"({"done":true})").status,
      403);
  EXPECT_EQ(
      Post(p + "/views/" + std::to_string(kanban) + "/buckets", bob_token, {{"title", "More"}})
          .status,
      403);
}

TEST_F(ProjectsTest, ANewProjectBelongsToItsCreatorAndComesWithViews) {
  // The body's id of 0 is accepted but not used; the real id is taken from the answer.
  const Answer created = Post("/api/v2/projects", bob_token,
                              {{"id", 0}, {"title", "Website"}, {"identifier", "SITE"}});
  ASSERT_EQ(created.status, 201) << created.text;
  EXPECT_EQ(created.json["title"], "Website");
  EXPECT_EQ(created.json["identifier"], "SITE");
  EXPECT_EQ(created.json["owner"]["id"], bob);
  const int64_t id = created.json["id"].get<int64_t>();
  EXPECT_EQ(d().FindProject(id)->owner_id, bob);

  const Answer views = Get("/api/v2/projects/" + std::to_string(id) + "/views", bob_token);
  ASSERT_EQ(views.status, 200);
  std::vector<std::string> kinds;
  for (const auto& v : views.json["items"]) kinds.push_back(v["view_kind"]);
  // The order matters: the Kanban view is picked by its index, 3, below.
  EXPECT_EQ(kinds, (std::vector<std::string>{"list", "gantt", "table", "kanban"}));
  const json kanban_view = views.json["items"][3];
  EXPECT_EQ(kanban_view["bucket_configuration_mode"], "manual");
  const Answer bs = Get(
      "/api/v2/projects/" + std::to_string(id) + "/views/" + kanban_view["id"].dump() + "/buckets",
      bob_token);
  std::vector<std::string> titles;
  for (const auto& b : bs.json["items"]) titles.push_back(b["title"]);
  // These three buckets come with a project created over HTTP, unlike the five of the seeded
  // board.
  EXPECT_EQ(titles, (std::vector<std::string>{"To-Do", "Doing", "Done"}));

  EXPECT_EQ(Get("/api/v2/projects/" + std::to_string(id), alice_token).status, 403);
}

TEST_F(ProjectsTest, ProjectCreationChecksTitleAndIdentifier) {
  EXPECT_EQ(Post("/api/v2/projects", alice_token, {{"title", ""}}).status, 400);
  EXPECT_EQ(Post("/api/v2/projects", alice_token, {{"identifier", "X"}}).status, 400);
  // The title is fine here; the identifier's eleven characters are what gets refused.
  const Answer long_id =
      Post("/api/v2/projects", alice_token, {{"title", "x"}, {"identifier", "ELEVENCHARS"}});
  EXPECT_EQ(long_id.status, 400);
  // WEB already belongs to the seeded board, so this is a conflict and not a malformed request.
  EXPECT_EQ(Post("/api/v2/projects", alice_token, {{"title", "x"}, {"identifier", "WEB"}}).status,
            409);
  EXPECT_EQ(Post("/api/v2/projects", alice_token, {{"title", "x"}}).status, 201);
  // The seeded board and the one accepted request; the refused ones must leave nothing behind.
  EXPECT_EQ(d().Projects().size(), 2u);
}

TEST_F(ProjectsTest, SharingTwiceConflictsAndUnknownUsersAreNotFound) {
  const int64_t bot = d().AddBot(alice, "bot-web");
  const Answer shared =
      Post(p + "/users", alice_token, {{"username", "bot-web"}, {"permission", 1}});
  ASSERT_EQ(shared.status, 201) << shared.text;
  EXPECT_EQ(shared.json["username"], "bot-web");
  EXPECT_EQ(shared.json["permission"], 1);
  const Answer again =
      Post(p + "/users", alice_token, {{"username", "bot-web"}, {"permission", 1}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Message(), "the user already has access to this project");
  EXPECT_EQ(Post(p + "/users", alice_token, {{"username", "nobody"}, {"permission", 1}}).status,
            404);
  // Bob exists and has no share yet, so the level 7, outside 0 to 2, is the reason for the
  // refusal.
  EXPECT_EQ(Post(p + "/users", alice_token, {{"username", "bob"}, {"permission", 7}}).status, 400);

  // One share remains from four requests: the repeat, the unknown user and the bad level added
  // none.
  const auto shares = d().Shares(project);
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].user_id, bot);
  EXPECT_EQ(shares[0].permission, kPermissionReadWrite);

  // Added only after the count above, which it would raise to two. Being able to write to the
  // project is not enough to share it: Bob gets 403, and since bot-web already has access, the
  // permission check must come before the 409 for a repeat.
  d().ShareProject(project, bob, kPermissionReadWrite);
  EXPECT_EQ(Post(p + "/users", bob_token, {{"username", "bot-web"}, {"permission", 2}}).status,
            403);
}

TEST_F(ProjectsTest, BucketsListInOrderAndNewOnesGoLast) {
  const std::string path = p + "/views/" + std::to_string(kanban) + "/buckets";
  const Answer listed = Get(path, alice_token);
  ASSERT_EQ(listed.json["items"].size(), 5u);
  EXPECT_EQ(listed.json["items"][0]["title"], "Todo");
  EXPECT_EQ(listed.json["items"][0]["project_view_id"], kanban);

  // The view comes from the path; the body's project_view_id of 0 is overridden, as the answer
  // shows.
  const Answer created =
      Post(path, alice_token, {{"id", 0}, {"title", "Blocked"}, {"project_view_id", 0}});
  ASSERT_EQ(created.status, 201) << created.text;
  EXPECT_EQ(created.json["project_view_id"], kanban);
  // Index 5 is the sixth place, right after the five seeded buckets.
  EXPECT_EQ(Get(path, alice_token).json["items"][5]["title"], "Blocked");

  EXPECT_EQ(Post(path, alice_token, {{"title", ""}}).status, 400);
  // The list view exists but is no Kanban view, hence 400, while an unknown view answers 404.
  EXPECT_EQ(Get(p + "/views/" + std::to_string(list_view) + "/buckets", alice_token).status, 400);
  EXPECT_EQ(Get(p + "/views/999/buckets", alice_token).status, 404);
}

}  // namespace
}  // namespace quarn::devserver
