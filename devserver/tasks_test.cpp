// Tasks over HTTP: listing with paging, filters and expanded buckets; creating, patching and
// moving; assignees, labels, comments and relations.
#include "devserver/test_support.hpp"

namespace quarn::devserver {
namespace {

using testing::Answer;
using testing::ServerTest;
using namespace std::chrono_literals;
using nlohmann::json;

// Runs each test on a freshly seeded board and adds helpers for building paths and reading ids.
class TasksTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    SeedBoard();
    // Needs the project's id, so it comes after the seeding.
    p = "/api/v2/projects/" + std::to_string(project);
  }

  // Sets no index, bucket or timestamp, which leaves seeding to fill them in: the next index of
  // the project and the first bucket of its Kanban views.
  int64_t addTask(const std::string& title) {
    return d().AddTask(Task{.project_id = project, .title = title});
  }
  std::string taskPath(int64_t id) { return "/api/v2/tasks/" + std::to_string(id); }
  // Does not check that the bucket belongs to the view; the move test uses this to build
  // mismatched paths.
  std::string movePath(int64_t view, int64_t bucket) {
    return p + "/views/" + std::to_string(view) + "/buckets/" + std::to_string(bucket) + "/tasks";
  }
  // Keeps the order of the answer, so comparing the result with a vector checks the sequence as
  // well as the members.
  std::vector<int64_t> ids(const json& items) {
    std::vector<int64_t> out;
    for (const auto& t : items) out.push_back(t["id"].get<int64_t>());
    return out;
  }

  std::string p;
};

// Seven tasks at three a page make pages of 3, 3 and 1, so total_pages is 7 / 3 rounded up.
TEST_F(TasksTest, ListsComeInPagesWithTheEnvelope) {
  std::vector<int64_t> all;
  for (int i = 1; i <= 7; ++i) all.push_back(addTask("t" + std::to_string(i)));

  std::vector<int64_t> seen;
  for (int page = 1; page <= 3; ++page) {
    const Answer a = Get(p + "/tasks?per_page=3&page=" + std::to_string(page), alice_token);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.json["total"], 7);
    EXPECT_EQ(a.json["page"], page);
    EXPECT_EQ(a.json["per_page"], 3);
    EXPECT_EQ(a.json["total_pages"], 3);
    EXPECT_EQ(a.json["items"].size(), page < 3 ? 3u : 1u);
    for (int64_t id : ids(a.json["items"])) seen.push_back(id);
  }
  // The pages joined together must equal the seeding order, which shows that no task is skipped or
  // repeated at a page boundary.
  EXPECT_EQ(seen, all);
  // A page past the end is an empty list; total_pages is not enforced as a limit.
  EXPECT_TRUE(Get(p + "/tasks?per_page=3&page=4", alice_token).json["items"].empty());

  const Answer defaults = Get(p + "/tasks", alice_token);
  EXPECT_EQ(defaults.json["page"], 1);
  EXPECT_EQ(defaults.json["per_page"], 50);
  EXPECT_EQ(defaults.json["total_pages"], 1);
  // An oversized per_page is lowered to 1000 rather than refused, even next to a page of 0.
  EXPECT_EQ(Get(p + "/tasks?per_page=5000&page=0", alice_token).json["per_page"], 1000);
  // The largest int64_t as page: multiplying it by the page size would overflow 64 bits, so the
  // offset needs care. The expected answer is an empty list.
  EXPECT_EQ(Get(p + "/tasks?page=9223372036854775807", alice_token).json["items"].size(), 0u);
}

// With nothing to list, total_pages is 0 and not 1, and items is an empty array, not null.
TEST_F(TasksTest, AnEmptyListHasNoPages) {
  const Answer a = Get(p + "/tasks", alice_token);
  EXPECT_EQ(a.json["items"], json::array());
  EXPECT_EQ(a.json["total"], 0);
  EXPECT_EQ(a.json["total_pages"], 0);
}

// The three tasks get the indexes 1, 2 and 3 in the order they are seeded, which the first filter
// relies on to find "two".
TEST_F(TasksTest, TheFilterNarrowsTheListAndJunkIsRefused) {
  const int64_t one = addTask("one");
  const int64_t two =
      d().AddTask(Task{.project_id = project, .title = "two", .done = true, .priority = 4});
  const int64_t three = d().AddTask(Task{.project_id = project, .title = "three", .priority = 2});
  EXPECT_EQ(ids(Get(p + "/tasks?filter=index+%3D+2", alice_token).json["items"]),
            std::vector<int64_t>{two});
  EXPECT_EQ(ids(Get(p + "/tasks?filter=done+%3D+false", alice_token).json["items"]),
            (std::vector<int64_t>{one, three}));
  // Decodes to "priority >= 2 && done = false". The ampersands must be escaped, or they would end
  // the query parameter. "two" has priority 4 but is done, and "one" has no priority set, so
  // "three" alone is left.
  EXPECT_EQ(ids(Get(p + "/tasks?filter=priority+%3E%3D+2+%26%26+done+%3D+false", alice_token)
                    .json["items"]),
            std::vector<int64_t>{three});
  // A field the filter does not know must be an error: ignoring it would return the whole list as
  // if it had matched.
  const Answer junk = Get(p + "/tasks?filter=labels+in+3", alice_token);
  EXPECT_EQ(junk.status, 400);
  EXPECT_EQ(junk.Message(), "invalid filter: unknown field \"labels\"");
}

TEST_F(TasksTest, ExpandingBucketsListsTheTasksBucketInEachKanbanView) {
  const int64_t second = d().AddView(
      View{.project_id = project, .title = "Sprint", .view_kind = "kanban", .position = 3});
  const int64_t backlog = d().AddBucket(Bucket{.view_id = second, .title = "Backlog"});
  // Names a bucket for the first Kanban view alone. Seeding places the task in the other view too,
  // in its first bucket, which is "Backlog".
  const int64_t task =
      d().AddTask(Task{.project_id = project, .title = "t", .buckets = {{kanban, buckets[2]}}});

  const Answer plain = Get(taskPath(task), alice_token);
  EXPECT_FALSE(plain.json.contains("buckets"));
  // bucket_id is 0 even though the task sits in two buckets, so a client has to ask for the
  // expansion to learn where it is.
  EXPECT_EQ(plain.json["bucket_id"], 0);

  const Answer expanded = Get(taskPath(task) + "?expand=buckets", alice_token);
  ASSERT_EQ(expanded.json["buckets"].size(), 2u);
  // The entries follow the order of the views: the board's own Kanban view first, then "Sprint".
  EXPECT_EQ(expanded.json["buckets"][0]["id"], buckets[2]);
  EXPECT_EQ(expanded.json["buckets"][0]["project_view_id"], kanban);
  EXPECT_EQ(expanded.json["buckets"][0]["title"], "In Review");
  EXPECT_EQ(expanded.json["buckets"][1]["id"], backlog);
  EXPECT_EQ(expanded.json["buckets"][1]["project_view_id"], second);

  // The list must give the same expansion as the single task, and leave the member out when it is
  // not asked for.
  const Answer listed = Get(p + "/tasks?expand=buckets", alice_token);
  EXPECT_EQ(listed.json["items"][0]["buckets"], expanded.json["buckets"]);
  EXPECT_FALSE(Get(p + "/tasks", alice_token).json["items"][0].contains("buckets"));
}

// Indexes count per project. "seeded" takes 1, so the posted tasks get 2 and 3, while the first
// task of "Other" starts again at 1.
TEST_F(TasksTest, ANewTaskGetsTheNextIndexOfItsProjectAndItsBuckets) {
  const int64_t other = d().AddProject(Project{.title = "Other", .owner_id = alice});
  addTask("seeded");
  const Answer first = Post(p + "/tasks?expand=buckets", alice_token,
                            {{"title", "first"}, {"bucket_id", buckets[1]}, {"priority", 3}});
  ASSERT_EQ(first.status, 201) << first.text;
  EXPECT_EQ(first.json["index"], 2);
  EXPECT_EQ(first.json["identifier"], "WEB-2");
  EXPECT_EQ(first.json["priority"], 3);
  EXPECT_EQ(first.json["project_id"], project);
  EXPECT_EQ(first.json["done"], false);
  EXPECT_TRUE(first.json["done_at"].is_null());
  EXPECT_EQ(first.json["buckets"][0]["id"], buckets[1]);

  const Answer elsewhere =
      Post("/api/v2/projects/" + std::to_string(other) + "/tasks", alice_token, {{"title", "x"}});
  EXPECT_EQ(elsewhere.json["index"], 1);
  // "Other" is seeded without an identifier of its own, so the task is shown as "#1" instead of
  // with a prefix such as "WEB-2".
  EXPECT_EQ(elsewhere.json["identifier"], "#1");

  // A task that is created as done gets its done_at at once, and without a bucket_id it lands in
  // the first bucket of the Kanban view.
  const Answer defaulted = Post(p + "/tasks", alice_token, {{"title", "second"}, {"done", true}});
  EXPECT_EQ(defaulted.json["index"], 3);
  EXPECT_FALSE(defaulted.json["done_at"].is_null());
  EXPECT_EQ(d().TaskBucket(defaulted.json["id"].get<int64_t>(), kanban), buckets[0]);

  // The bucket exists, but in a view of another project, so the request is refused instead of
  // falling back to a default bucket.
  const Answer foreign_bucket = Post("/api/v2/projects/" + std::to_string(other) + "/tasks",
                                     alice_token, {{"title", "x"}, {"bucket_id", buckets[0]}});
  EXPECT_EQ(foreign_bucket.status, 400);
  // A title of blanks counts as empty, and a missing one is refused in the same way.
  EXPECT_EQ(Post(p + "/tasks", alice_token, {{"title", "  "}}).status, 400);
  EXPECT_EQ(Post(p + "/tasks", alice_token, {{"description", "no title"}}).status, 400);
}

TEST_F(TasksTest, APatchChangesOnlyTheMembersItCarries) {
  // Pins the clock at midnight. After the 60 seconds below, created still reads 00:00:00 while
  // done_at and updated read 00:01:00, so the stamps can be told apart.
  d().SetNow(Time{std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}});
  const int64_t task = d().AddTask(
      Task{.project_id = project, .title = "t", .description = "<p>a</p>", .priority = 2});
  d().Advance(60s);

  const Answer done = Do("PATCH", taskPath(task), alice_token, R"({"done":true})");
  ASSERT_EQ(done.status, 200) << done.text;
  EXPECT_EQ(done.json["done"], true);
  EXPECT_EQ(done.json["done_at"], "2026-01-02T00:01:00Z");
  EXPECT_EQ(done.json["updated"], "2026-01-02T00:01:00Z");
  EXPECT_EQ(done.json["created"], "2026-01-02T00:00:00Z");
  EXPECT_EQ(done.json["title"], "t");
  EXPECT_EQ(done.json["priority"], 2);
  EXPECT_EQ(done.json["description"], "<p>a</p>");

  // A member that is present with 0, null or false is a change, unlike an absent one: the priority
  // is reset, the description becomes an empty string and reopening the task clears done_at.
  const Answer cleared =
      Do("PATCH", taskPath(task), alice_token, R"({"priority":0,"description":null,"done":false})");
  EXPECT_EQ(cleared.json["priority"], 0);
  EXPECT_EQ(cleared.json["description"], "");
  EXPECT_TRUE(cleared.json["done_at"].is_null());

  // null empties a description but is refused for a title, which a task must have. The stored
  // title is read back to show that the refused patches left it alone.
  EXPECT_EQ(Do("PATCH", taskPath(task), alice_token, R"({"title":null})").status, 400);
  EXPECT_EQ(Do("PATCH", taskPath(task), alice_token, R"({"title":""})").status, 400);
  EXPECT_EQ(d().FindTask(task)->title, "t");
  EXPECT_EQ(Do("PATCH", taskPath(task + 100), alice_token, R"({"title":"x"})").status, 404);
}

TEST_F(TasksTest, MovingPutsTheTaskIntoOneBucketOfThatViewOnly) {
  const int64_t second = d().AddView(
      View{.project_id = project, .title = "Sprint", .view_kind = "kanban", .position = 3});
  const int64_t backlog = d().AddBucket(Bucket{.view_id = second, .title = "Backlog"});
  // Seeding puts the task in the first bucket of both Kanban views. The move below may change one
  // of these places and must leave "Backlog" as it is.
  const int64_t task = addTask("t");
  ASSERT_EQ(d().TaskBucket(task, kanban), buckets[0]);

  const Answer moved =
      Do("PUT", movePath(kanban, buckets[3]), alice_token, json{{"task_id", task}}.dump());
  ASSERT_EQ(moved.status, 200) << moved.text;
  EXPECT_EQ(d().TaskBucket(task, kanban), buckets[3]);
  EXPECT_EQ(d().TaskBucket(task, second), backlog);
  const Answer fetched = Get(taskPath(task) + "?expand=buckets", alice_token);
  EXPECT_EQ(fetched.json["buckets"][0]["id"], buckets[3]);
  EXPECT_EQ(fetched.json["buckets"].size(), 2u);

  // The bucket is real but belongs to the other Kanban view, so within "Sprint" it is not found.
  EXPECT_EQ(
      Do("PUT", movePath(second, buckets[1]), alice_token, json{{"task_id", task}}.dump()).status,
      404);
  // With list_view in the path the answer is 400, not the 404 of a bucket that is missing from its
  // view.
  EXPECT_EQ(Do("PUT", movePath(list_view, buckets[1]), alice_token, json{{"task_id", task}}.dump())
                .status,
            400);
  const int64_t other = d().AddProject(Project{.title = "Other", .owner_id = alice});
  const int64_t stranger = d().AddTask(Task{.project_id = other, .title = "x"});
  // The task exists and its project is owned by alice, yet it is not part of the project in the
  // path, hence 404.
  EXPECT_EQ(Do("PUT", movePath(kanban, buckets[1]), alice_token, json{{"task_id", stranger}}.dump())
                .status,
            404);
  // None of the refused moves may have shifted the task.
  EXPECT_EQ(d().TaskBucket(task, kanban), buckets[3]);
}

TEST_F(TasksTest, AFullBucketRefusesAnotherTask) {
  // Position 10 keeps this bucket from coming first in the view, where seeding would place both
  // tasks and fill it before the moves.
  const int64_t capped =
      d().AddBucket(Bucket{.view_id = kanban, .title = "WIP", .position = 10, .limit = 1});
  const int64_t a = addTask("a");
  const int64_t b = addTask("b");
  EXPECT_EQ(Do("PUT", movePath(kanban, capped), alice_token, json{{"task_id", a}}.dump()).status,
            200);
  // The task is already inside, so putting it there again does not count against the limit of 1.
  EXPECT_EQ(Do("PUT", movePath(kanban, capped), alice_token, json{{"task_id", a}}.dump()).status,
            200);
  // A second task would make two in a bucket limited to one; this answers 412 and not 409, which
  // the other tests expect for duplicates.
  EXPECT_EQ(Do("PUT", movePath(kanban, capped), alice_token, json{{"task_id", b}}.dump()).status,
            412);
}

// The bot may be assigned because the project is shared with it. bob exists but has no access,
// which gives 403, and 4242 is no user at all, which gives 404.
TEST_F(TasksTest, AssigningTheSameUserTwiceConflicts) {
  const int64_t task = addTask("t");
  const int64_t bob = d().AddUser(User{.username = "bob"});
  const int64_t bot = d().AddBot(alice, "bot-web");
  d().ShareProject(project, bot);
  const std::string path = taskPath(task) + "/assignees";

  EXPECT_EQ(Post(path, alice_token, {{"user_id", bot}}).status, 201);
  const Answer again = Post(path, alice_token, {{"user_id", bot}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Message(), "the user is already assigned to this task");
  EXPECT_EQ(Post(path, alice_token, {{"user_id", bob}}).status, 403);
  EXPECT_EQ(Post(path, alice_token, {{"user_id", 4242}}).status, 404);
  // One entry is left after four requests: neither the repeat nor the refusals added anything.
  EXPECT_EQ(d().FindTask(task)->assignees, std::vector<int64_t>{bot});
  const Answer shown = Get(taskPath(task), alice_token);
  ASSERT_EQ(shown.json["assignees"].size(), 1u);
  EXPECT_EQ(shown.json["assignees"][0]["username"], "bot-web");
}

// Given a task the bot holds, removing the bot should leave the task without it, and removing
// it again should answer 404: the state a releasing client relies on.
TEST_F(TasksTest, AnAssigneeIsRemovedOnceAndTheTaskMarkedUpdated) {
  const int64_t bot = d().AddBot(alice, "bot-web");
  d().ShareProject(project, bot);
  d().SetNow(Time{std::chrono::seconds(1'700'000'000)});
  const int64_t task = d().AddTask(Task{.project_id = project, .title = "t", .assignees = {bot}});
  // Moves the clock on after seeding. Without this the check of `updated` below would pass even if
  // the removal did not stamp the task.
  d().Advance(60s);
  const std::string path = taskPath(task) + "/assignees/" + std::to_string(bot);

  EXPECT_EQ(Do("DELETE", path, alice_token).status, 200);
  EXPECT_TRUE(d().FindTask(task)->assignees.empty());
  EXPECT_EQ(d().FindTask(task)->updated, d().Now());
  const Answer again = Do("DELETE", path, alice_token);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.Message(), "the user is not assigned to this task");
}

// Given a rule with a hook, the hook should change the data before the matching request is
// served, so the answer already shows the change; ChangeTask stamps `updated` unless told
// otherwise and refuses a bucket of another view.
TEST_F(TasksTest, AFaultHookChangesTheTaskBeforeTheRequestIsServed) {
  d().SetNow(Time{std::chrono::seconds(1'700'000'000)});
  const int64_t task = addTask("t");
  d().Advance(30s);
  // times = 1 limits the rule to one request. The hook calls ChangeTask, and State's mutex is not
  // recursive, so it has to run while the server is not holding that lock.
  srv.AddFault(Fault{.method = "GET", .path = taskPath(task), .times = 1, .before = [&] {
                       d().ChangeTask(task, [&](Task& t) {
                         t.done = true;
                         t.buckets[kanban] = buckets[3];
                       });
                     }});
  const Answer got = Get(taskPath(task), alice_token);
  EXPECT_EQ(got.json["done"], true);
  EXPECT_EQ(d().FindTask(task)->updated, d().Now());
  EXPECT_EQ(d().TaskBucket(task, kanban), buckets[3]);

  // Three hours back differs from both the seeding time and the current time, so finding it
  // afterwards proves that the value set by the change was kept.
  const Time old = d().Now() - std::chrono::hours(3);
  d().ChangeTask(task, [&](Task& t) { t.updated = old; });
  EXPECT_EQ(d().FindTask(task)->updated, old);
  // 4242 is no bucket, and a change that names it must throw instead of leaving the task pointing
  // nowhere.
  EXPECT_THROW(d().ChangeTask(task, [&](Task& t) { t.buckets[kanban] = 4242; }),
               std::invalid_argument);
  // An unknown task is a mistake in the test too, even when the change itself does nothing.
  EXPECT_THROW(d().ChangeTask(4242, [](Task&) {}), std::invalid_argument);
}

TEST_F(TasksTest, ALabelAttachesOnceAndDetachesOnce) {
  const int64_t task = addTask("t");
  const int64_t label = d().AddLabel(Label{.title = "quarn:docs", .created_by = alice});
  const std::string path = taskPath(task) + "/labels";

  // A task without labels is expected to give null here, not an empty array, so clients have to
  // cope with both null and a list.
  EXPECT_TRUE(Get(taskPath(task), alice_token).json["labels"].is_null());
  EXPECT_EQ(Post(path, alice_token, {{"label_id", label}}).status, 201);
  const Answer again = Post(path, alice_token, {{"label_id", label}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Message(), "the label is already attached to this task");
  EXPECT_EQ(Get(taskPath(task), alice_token).json["labels"][0]["title"], "quarn:docs");

  const std::string one = path + "/" + std::to_string(label);
  EXPECT_EQ(Do("DELETE", one, alice_token).status, 200);
  // Detaching is not idempotent: the second request finds nothing to remove and says so with 404.
  EXPECT_EQ(Do("DELETE", one, alice_token).status, 404);
  EXPECT_TRUE(d().FindTask(task)->labels.empty());
  // 999 is no label, which is told apart from the 409 of one that is already attached.
  EXPECT_EQ(Post(path, alice_token, {{"label_id", 999}}).status, 404);
}

// Each relation is posted once, on a, and must show up under the inverse kind on the other task:
// blocked gives blocking, and parenttask gives subtask.
TEST_F(TasksTest, RelationsAreRecordedOnBothTasks) {
  const int64_t a = addTask("a");
  const int64_t blocker =
      d().AddTask(Task{.project_id = project, .title = "blocker", .done = true});
  const int64_t parent = addTask("parent");

  const Answer rel = Post(taskPath(a) + "/relations", alice_token,
                          {{"other_task_id", blocker}, {"relation_kind", "blocked"}});
  ASSERT_EQ(rel.status, 201) << rel.text;
  EXPECT_EQ(rel.json["task_id"], a);
  EXPECT_EQ(rel.json["other_task_id"], blocker);
  EXPECT_EQ(rel.json["relation_kind"], "blocked");
  ASSERT_EQ(Post(taskPath(a) + "/relations", alice_token,
                 {{"other_task_id", parent}, {"relation_kind", "parenttask"}})
                .status,
            201);

  const json task = Get(taskPath(a), alice_token).json;
  ASSERT_EQ(task["related_tasks"]["blocked"].size(), 1u);
  EXPECT_EQ(task["related_tasks"]["blocked"][0]["id"], blocker);
  // The embedded task carries its own done state, so a client can see that a blocker is finished
  // without fetching it.
  EXPECT_EQ(task["related_tasks"]["blocked"][0]["done"], true);
  EXPECT_EQ(task["related_tasks"]["parenttask"][0]["id"], parent);
  EXPECT_EQ(Get(taskPath(blocker), alice_token).json["related_tasks"]["blocking"][0]["id"], a);
  EXPECT_EQ(Get(taskPath(parent), alice_token).json["related_tasks"]["subtask"][0]["id"], a);

  // The three refusals match the checks in Store::Relate: a repeat is 409, a task related to
  // itself is 400 and an unknown kind is 400. The self case uses the valid kind "related", so the
  // kind cannot be what is refused.
  EXPECT_EQ(Post(taskPath(a) + "/relations", alice_token,
                 {{"other_task_id", blocker}, {"relation_kind", "blocked"}})
                .status,
            409);
  EXPECT_EQ(Post(taskPath(a) + "/relations", alice_token,
                 {{"other_task_id", a}, {"relation_kind", "related"}})
                .status,
            400);
  EXPECT_EQ(Post(taskPath(a) + "/relations", alice_token,
                 {{"other_task_id", blocker}, {"relation_kind", "befriends"}})
                .status,
            400);

  EXPECT_EQ(Do("DELETE", taskPath(a) + "/relations/blocked/" + std::to_string(blocker), alice_token)
                .status,
            200);
  // The kind itself must be gone from both tasks once its last entry is removed; an empty list
  // left behind would still make contains return true.
  EXPECT_FALSE(d().FindTask(a)->related.contains("blocked"));
  EXPECT_FALSE(d().FindTask(blocker)->related.contains("blocking"));
}

// The request carries no author, so the server has to take it from the token, both in the answer
// and in the stored record.
TEST_F(TasksTest, ACommentRecordsItsAuthor) {
  const int64_t task = addTask("t");
  const Answer c = Post(taskPath(task) + "/comments", alice_token, {{"comment", "<p>note</p>"}});
  ASSERT_EQ(c.status, 201) << c.text;
  EXPECT_EQ(c.json["comment"], "<p>note</p>");
  EXPECT_EQ(c.json["author"]["username"], "alice");
  EXPECT_TRUE(c.json["id"].get<int64_t>() > 0);
  const auto stored = d().Comments(task);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].author_id, alice);
  EXPECT_EQ(Get(taskPath(task) + "/comments", alice_token).json["items"][0]["comment"],
            "<p>note</p>");
  // An empty comment is refused, as an empty title is.
  EXPECT_EQ(Post(taskPath(task) + "/comments", alice_token, {{"comment", ""}}).status, 400);
}

// alice may see three of the four labels: the two she created, and "quarn:DOCS-shared" through a
// task in her project. "quarn:docs-bob" is on no task, so it stays hidden although it matches the
// search.
TEST_F(TasksTest, LabelSearchIgnoresCaseAndShowsOnlyVisibleLabels) {
  const int64_t bob = d().AddUser(User{.username = "bob"});
  const int64_t mine = d().AddLabel(Label{.title = "quarn:Docs", .created_by = alice});
  d().AddLabel(Label{.title = "quarn:docs-bob", .created_by = bob});
  const int64_t shared = d().AddLabel(Label{.title = "quarn:DOCS-shared", .created_by = bob});
  d().AddTask(Task{.project_id = project, .title = "t", .labels = {shared}});
  d().AddLabel(Label{.title = "other", .created_by = alice});

  const Answer found = Get("/api/v2/labels?q=docs", alice_token);
  // Both "Docs" and "DOCS" match the query "docs", and the results come in the order the labels
  // were created.
  EXPECT_EQ(ids(found.json["items"]), (std::vector<int64_t>{mine, shared}));
  // Without a query "other" is counted too, which makes three; total must leave out the hidden
  // label as well.
  EXPECT_EQ(Get("/api/v2/labels", alice_token).json["total"], 3);

  const Answer created = Post("/api/v2/labels", alice_token, {{"title", "quarn:new"}});
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.json["title"], "quarn:new");
  // The creator is the caller, which is what makes a new label visible to her before a task
  // carries it.
  EXPECT_EQ(created.json["created_by"]["id"], alice);
  EXPECT_EQ(Post("/api/v2/labels", alice_token, {{"title", ""}}).status, 400);
}

}  // namespace
}  // namespace quarn::devserver
