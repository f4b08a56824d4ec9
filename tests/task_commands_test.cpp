// The task commands end to end: the built binary in a configured repository against the
// development server, checked by exit status, standard output, standard error and what the
// server received.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::RunOptions;
using testsupport::RunResult;

// Runs quarn in a fixture repository and compares its output and errors with what the development
// server recorded or stored. Tasks are seeded straight into the server's data and take their index
// in the order they are added, so WEB-1 is the first task a test seeds. Commands refer to tasks by
// that index, while URLs and direct checks on the server's data use the id that addTask returns.
// The request log grows until ClearRequests, so a test that counts requests has to clear it first
// or count before further runs.
class TaskCommandsTest : public testsupport::RepoFixture {
 protected:
  // Gives the repository a commit and then a branch to stand on. A claim made on a named branch
  // labels the task with that name, so this has to run before the claim whose label is checked.
  void commitOnBranch(const std::string& branch) {
    // The identity is passed on the command line because git refuses to commit when it can find
    // none, and --allow-empty lets the commit succeed with no files staged.
    testsupport::RunOrFail({"/usr/bin/git", "-c", "user.email=t@example.com", "-c", "user.name=t",
                            "commit", "-q", "--allow-empty", "-m", "init"},
                           repo);
    // -B creates the branch or resets it if it exists, so a name equal to the repository's initial
    // branch, such as main, does not fail.
    testsupport::RunOrFail({"/usr/bin/git", "checkout", "-q", "-B", branch}, repo);
  }
  std::vector<std::string> titles(const json& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t["title"]);
    return out;
  }
};

TEST_F(TaskCommandsTest, OutsideAConfiguredRepositoryNothingIsSent) {
  RunOptions outside;
  outside.cwd = home;
  fails(quarn({"list"}, outside), "NOT_CONFIGURED",
        "no .quarn.yml found — run `quarn init` in your repo first");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TaskCommandsTest, UntrustedServerOrMissingTokenStopsBeforeAnyRequest) {
  RunOptions untrusted;
  // The config still names the server, but naming it there does not make it trusted: without
  // QUARN_SERVER the run stops at the trust check.
  untrusted.env["QUARN_SERVER"] = std::nullopt;
  auto r = quarn({"list"}, untrusted);
  fails(r, "AUTH_ERROR", "");
  EXPECT_NE(r.err.find("is not trusted"), std::string::npos);

  RunOptions tokenless;
  tokenless.env["QUARN_TOKEN"] = std::nullopt;
  fails(
      quarn({"list"}, tokenless), "AUTH_ERROR",
      "no token for bot-repo on " + server.BaseURL() + " — run `quarn login` to mint a fresh one");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TaskCommandsTest, ListPrintsEveryTaskInServerOrderWithUrls) {
  EXPECT_EQ(quarn({"list"}).out, "[]\n");
  int64_t a = addTask("first");
  addTask("<b>second</b>");
  auto r = quarn({"ls"});
  json tasks = ok(r);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]["url"], "https://kolvano.example.com/tasks/" + std::to_string(a));
  EXPECT_NE(r.out.find("\\u003cb\\u003esecond\\u003c/b\\u003e"), std::string::npos);
  auto req = server.Requests().back();
  EXPECT_EQ(req.Param("expand"), "buckets");
  EXPECT_TRUE(req.Header("User-Agent").starts_with("quarn/v2.8.0 (linux/"))
      << req.Header("User-Agent");
  EXPECT_EQ(req.Header("Authorization"), "Bearer " + botToken);
}

TEST_F(TaskCommandsTest, ListFiltersCombine) {
  int64_t readyOne = addTask("ready", todo);
  int64_t blocker = addTask("open blocker", inProgress);
  int64_t blocked = addTask("blocked by open", todo);
  int64_t doneBlocker = addTask("done blocker", doneBucket, true);
  int64_t unblocked = addTask("blocked by done", todo);
  addTask("done in todo", todo, true);
  server.Data().AddRelation(blocked, "blocked", blocker);
  server.Data().AddRelation(unblocked, "blocked", doneBlocker);
  (void)readyOne;

  EXPECT_EQ(titles(ok(quarn({"list", "--ready"}))),
            (std::vector<std::string>{"ready", "blocked by done"}));
  EXPECT_EQ(titles(ok(quarn({"list", "--status", "doing"}))),
            (std::vector<std::string>{"open blocker"}));
  EXPECT_EQ(titles(ok(quarn({"list", "--status", "completed,in-progress"}))),
            (std::vector<std::string>{"open blocker", "done blocker"}));
  fails(quarn({"list", "--status", "bogus"}), "VALIDATION_ERROR",
        "unknown status \"bogus\" (expected one of: todo, in-progress, in-review, completed, "
        "scrapped)");

  auto filtered = quarn({"list", "--filter", "done = false", "--ready"});
  ok(filtered);
  EXPECT_EQ(server.Requests().back().Param("filter"), "done = false");
}

TEST_F(TaskCommandsTest, UnknownStatusIsOnlyReportedWhenATaskReachesIt) {
  addTask("todo task", todo);
  EXPECT_EQ(titles(ok(quarn({"list", "--status", "todo", "--status", "bogus"}))),
            (std::vector<std::string>{"todo task"}));
  addTask("review task", inReview);
  fails(quarn({"list", "--status", "todo", "--status", "bogus"}), "VALIDATION_ERROR", "");
}

TEST_F(TaskCommandsTest, MineAndBranchFilters) {
  int64_t mine = addTask("mine", todo);
  addTask("other", todo);
  ok(quarn({"claim", "WEB-1"}));  // outside any commit: no branch label
  EXPECT_EQ(titles(ok(quarn({"list", "--mine"}))), (std::vector<std::string>{"mine"}));
  (void)mine;

  // A bare --branch without a branch fails only when a task reaches the test.
  fails(quarn({"list", "--branch"}), "VALIDATION_ERROR",
        "--branch given without a value but no current git branch detected");
  EXPECT_EQ(quarn({"list", "--branch", "--filter", "done = true"}).out, "[]\n");

  commitOnBranch("feature/x");
  // Claimed on feature/x, the second task gets the branch label. The first was claimed before
  // there was a commit and has none, so the branch filters below find one task.
  ok(quarn({"claim", "#2"}));
  EXPECT_EQ(titles(ok(quarn({"list", "--branch"}))), (std::vector<std::string>{"other"}));
  EXPECT_EQ(titles(ok(quarn({"list", "--branch=feature/x"}))), (std::vector<std::string>{"other"}));
  // "--branch main" is the current branch plus an ignored positional word.
  EXPECT_EQ(titles(ok(quarn({"list", "--branch", "main"}))), (std::vector<std::string>{"other"}));
  EXPECT_EQ(quarn({"list", "--branch=Feature/X"}).out, "[]\n");

  RunOptions hookEnv;  // as inside a git hook of another repository
  // git obeys GIT_DIR over the working directory, so an inherited value would hide the branch. The
  // list comes out right only if the branch lookup ignores the variable.
  hookEnv.env["GIT_DIR"] = "/nonexistent";
  EXPECT_EQ(titles(ok(quarn({"list", "--branch"}, hookEnv))), (std::vector<std::string>{"other"}));
}

// Given work in progress of several ages and holders, --stale should keep only the tasks in
// progress that the bot holds and that have not changed for the duration, combined with the
// other filters and --fields.
TEST_F(TaskCommandsTest, StaleListsInProgressWorkOfTheBotUnchangedForTheDuration) {
  using namespace std::chrono_literals;
  // Ages are measured against the real clock, which this test does not freeze. A slow run can only
  // make tasks older, and the nearest limit one could wrongly cross is an hour away: "shared" is
  // 5h old against --stale 6h.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto seed = [&](const std::string& title, int64_t bucket, std::vector<int64_t> assignees,
                  std::chrono::seconds age, bool done = false) {
    return server.Data().AddTask(devserver::Task{.project_id = project,
                                                 .title = title,
                                                 .done = done,
                                                 .priority = 2,
                                                 .updated = now - age,
                                                 .buckets = {{view, bucket}},
                                                 .assignees = std::move(assignees)});
  };
  // Seeded in this order, the tasks get indexes 1 to 7. "abandoned" meets every condition, and the
  // next five miss one each: too young, held by a person, wrong bucket twice, already done.
  // "shared" shows that the bot may be one of several holders.
  seed("abandoned", inProgress, {bot}, 3h);
  seed("recent", inProgress, {bot}, 10min);
  seed("a person's", inProgress, {human}, 3h);
  seed("waiting in todo", todo, {bot}, 3h);
  seed("in review", inReview, {bot}, 3h);
  seed("done but in progress", inProgress, {bot}, 3h, true);
  seed("shared", inProgress, {human, bot}, 5h);

  EXPECT_EQ(titles(ok(quarn({"list", "--stale", "2h"}))),
            (std::vector<std::string>{"abandoned", "shared"}));
  EXPECT_EQ(titles(ok(quarn({"list", "--stale", "5m"}))),
            (std::vector<std::string>{"abandoned", "recent", "shared"}));
  // "shared" has index 7, so the filter removes it, and "recent" at 10 minutes is under 1h30m.
  // That leaves "abandoned".
  EXPECT_EQ(titles(ok(quarn({"list", "--stale=1h30m", "--filter", "index != 7"}))),
            (std::vector<std::string>{"abandoned"}));
  EXPECT_EQ(quarn({"list", "--stale", "2h", "--status", "todo"}).out, "[]\n");
  EXPECT_EQ(quarn({"list", "--stale", "2h", "--limit", "1", "--fields", "identifier,status"}).out,
            "[{\"identifier\":\"WEB-1\",\"status\":\"in-progress\"}]\n");
  EXPECT_EQ(quarn({"list", "--stale", "6h"}).out, "[]\n");

  server.ClearRequests();
  for (std::string bad : {"2", "soon", "-1h", "0s", "", "2h 3m"}) {
    fails(quarn({"list", "--stale", bad}), "VALIDATION_ERROR",
          "--stale must be a positive duration such as 2h or 45m, got \"" + bad + "\"");
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(TaskCommandsTest, TaskReferencesResolveByIndex) {
  addTask("one");
  addTask("two");
  for (std::string ref : {"WEB-2", "web-2", " #2 ", "2", "+2"}) {
    EXPECT_EQ(ok(quarn({"show", ref}))["title"], "two") << ref;
  }
  fails(quarn({"show", "WEB-9"}), "NOT_FOUND",
        "task WEB-9 not found in project " + std::to_string(project));
  fails(quarn({"show", "OTHER-1"}), "VALIDATION_ERROR",
        "task \"OTHER-1\" has identifier \"OTHER\", but this repo's .quarn.yml uses \"WEB\"");
  fails(quarn({"show", "#x"}), "VALIDATION_ERROR", "invalid task ID \"#x\"");
  fails(quarn({"show", "WEB-"}), "VALIDATION_ERROR",
        "invalid task ID \"WEB-\" (expected PROJ-NN, #NN, or NN)");
  // The number is larger than 64 bits can hold (about 1.8e19), so it has to be refused and not
  // wrapped into some other task's index.
  fails(quarn({"show", "#99999999999999999999"}), "VALIDATION_ERROR",
        "invalid task ID \"#99999999999999999999\"");
  // Characters a reader cannot see are escaped in the message, wherever they lie in Unicode.
  fails(quarn({"show", "#\U0010ffff\U000e0001x"}), "VALIDATION_ERROR",
        R"(invalid task ID "#\U0010ffff\U000e0001x")");
  fails(quarn({"show", "WEB-1\u200b\u3000\ufdd0"}), "VALIDATION_ERROR",
        R"(invalid task ID "WEB-1\u200b\u3000\ufdd0")");
  fails(quarn({"show", " "}), "VALIDATION_ERROR", "empty task ID");
  fails(quarn({"show"}), "UNKNOWN", "accepts 1 arg(s), received 0");
  // WEB-9 was the last reference looked up on the server, so the malformed and foreign references
  // after it were refused without a request.
  EXPECT_EQ(server.Requests().back().Param("filter"), "index = 9");
}

TEST_F(TaskCommandsTest, CreateSetsStatusLabelsAndRelations) {
  addTask("parent");
  addTask("blocker a");
  addTask("blocker b");
  server.ClearRequests();
  // Blanks around the title are trimmed. Labels split at commas and get the quarn: prefix unless
  // they already carry it in lower case, so docs becomes quarn:docs, quarn:ui stays, and Quarn:x
  // becomes quarn:Quarn:x.
  json t = ok(quarn({"create", "  Fix login  ", "-d", "<p>x</p>", "--label", "docs,quarn:ui",
                     "--label", "Quarn:x", "--parent", "WEB-1", "--blocked-by", "#2",
                     "--blocked-by", "3", "--priority", "3"}));
  EXPECT_EQ(t["title"], "Fix login");
  EXPECT_EQ(t["description"], "<p>x</p>");
  EXPECT_EQ(t["priority"], 3);
  EXPECT_EQ(t["done"], false);
  std::vector<std::string> labels;
  for (const auto& l : t["labels"]) labels.push_back(l["title"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"quarn:docs", "quarn:ui", "quarn:Quarn:x"}));
  EXPECT_EQ(t["related_tasks"]["parenttask"][0]["title"], "parent");
  EXPECT_EQ(t["related_tasks"]["blocked"].size(), 2u);
  EXPECT_TRUE(
      t["url"].get<std::string>().ends_with("/tasks/" + std::to_string(t["id"].get<int64_t>())));
  EXPECT_TRUE(t["related_tasks"]["parenttask"][0].contains("url"));
  // Moving a task to a bucket is a PUT whose path ends in /tasks, so the method and last path
  // segment are enough to spot one.
  for (const auto& req : server.Requests()) {
    EXPECT_NE(req.method + " " + req.path.substr(req.path.rfind('/')), "PUT /tasks")
        << "a todo task is not moved";
  }

  // A second create reuses the label the first made.
  size_t labelsBefore = server.Data().Labels().size();
  ok(quarn({"c", "again", "--label", "docs"}));
  EXPECT_EQ(server.Data().Labels().size(), labelsBefore);
}

TEST_F(TaskCommandsTest, CreateInOtherStatusesMovesAndMarksDone) {
  json doing = ok(quarn({"create", "x", "-s", "doing"}));
  EXPECT_EQ(server.Data().TaskBucket(doing["id"], view), inProgress);
  auto moves = 0;
  // Adds 1 for each PUT, the method of a bucket move. The log is not cleared, so the count has to
  // be taken before the creates below add their own requests.
  for (const auto& req : server.Requests()) moves += req.method == "PUT";
  EXPECT_EQ(moves, 1);
  for (std::string s : {"completed", "scrapped"}) {
    json t = ok(quarn({"create", "y", "-s", s}));
    EXPECT_EQ(t["done"], true) << s;
  }
  fails(quarn({"create", "z", "-s", "closed"}), "VALIDATION_ERROR", "");
}

TEST_F(TaskCommandsTest, BlankLabelsAndBadParentsLeaveNoHalfMadeTask) {
  fails(quarn({"create", "x", "--label", "  "}), "VALIDATION_ERROR", "label must not be empty");
  // Reads the server's own data, because the error message alone would not show whether a task was
  // left behind.
  EXPECT_TRUE(server.Data().Tasks(project).empty());
  fails(quarn({"create", "x", "--parent", "NOPE-1"}), "VALIDATION_ERROR",
        "task \"NOPE-1\" has identifier \"NOPE\", but this repo's .quarn.yml uses \"WEB\"");
  EXPECT_TRUE(server.Data().Tasks(project).empty()) << "the parent is resolved before creating";
}

TEST_F(TaskCommandsTest, ClaimMovesAssignsLabelsAndIsIdempotent) {
  // A frozen clock, so that both claims print the same "updated" instant.
  server.Data().SetNow(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  commitOnBranch("feature/x");
  int64_t id = addTask("work", todo, true);
  json first = ok(quarn({"claim", "WEB-1"}));
  EXPECT_EQ(server.Data().TaskBucket(id, view), inProgress);
  EXPECT_EQ(first["assignees"][0]["id"], bot);
  EXPECT_EQ(first["labels"][0]["title"], "quarn:branch:feature/x");
  EXPECT_EQ(first["done"], true) << "claim does not touch the done flag";
  bool inProgressShown = false;
  for (const auto& b : first["buckets"]) inProgressShown |= b["id"] == inProgress;
  EXPECT_TRUE(inProgressShown);

  json second = ok(quarn({"claim", "1"}));
  // Whole objects are compared, so a second assignee or a doubled label would show up here.
  EXPECT_EQ(second, first);
  EXPECT_EQ(server.Data().FindTask(id)->labels.size(), 1u);
}

TEST_F(TaskCommandsTest, ClaimOnDetachedHeadAddsNoLabel) {
  commitOnBranch("main");
  // Detaching leaves HEAD on a commit but on no branch, so there is no name to make a label from.
  testsupport::RunOrFail({"/usr/bin/git", "checkout", "-q", "--detach"}, repo);
  int64_t id = addTask("work", todo);
  json t = ok(quarn({"claim", "WEB-1"}));
  EXPECT_FALSE(t.contains("labels"));
  EXPECT_EQ(server.Data().TaskBucket(id, view), inProgress);
}

TEST_F(TaskCommandsTest, MissingFrontendURLIsBackfilledOnce) {
  writeConfig("", /*withFrontendURL=*/false);
  addTask("t");
  json tasks = ok(quarn({"list"}));
  EXPECT_EQ(tasks[0]["url"],
            server.BaseURL() + "/tasks/" + std::to_string(tasks[0]["id"].get<int64_t>()));
  EXPECT_NE(testsupport::ReadFile(repo + "/.quarn.yml").find("frontend_url: " + server.BaseURL()),
            std::string::npos);
  server.ClearRequests();
  ok(quarn({"list"}));
  for (const auto& req : server.Requests()) EXPECT_NE(req.path, "/api/v2/info");
}

// Given a .quarn.yml quarn may not rewrite (edited by hand), the frontend URL is kept in the
// state directory for that file and server: the server is asked once, not on every run.
TEST_F(TaskCommandsTest, AFrontendURLTheConfigCannotTakeIsAskedForOnce) {
  writeConfig("# edited by hand\n", /*withFrontendURL=*/false);
  const std::string before = testsupport::ReadFile(repo + "/.quarn.yml");
  // Differs from the base URL, so a link built from the wrong address cannot pass.
  server.Data().SetFrontendURL("https://web.example");
  const int64_t id = addTask("t");
  const std::string url = "https://web.example/tasks/" + std::to_string(id);
  for (int run = 0; run < 2; ++run) {
    // Cleared on each turn, so asked counts the lookups of one run: 1 on the first, 0 on the
    // second, when the stored address is used.
    server.ClearRequests();
    json tasks = ok(quarn({"list"}));
    EXPECT_EQ(tasks[0]["url"], url) << run;
    size_t asked = 0;
    for (const auto& req : server.Requests()) asked += req.path == "/api/v2/info";
    EXPECT_EQ(asked, run == 0 ? 1u : 0u) << run;
  }
  EXPECT_EQ(testsupport::ReadFile(repo + "/.quarn.yml"), before);
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.config/quarn/frontend_urls.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A command opens no more connections than it has requests in flight at once, and reuses them:
// create's three lookups, then its move, two labels and relation side by side.
TEST_F(TaskCommandsTest, ACommandReusesItsConnections) {
  addTask("parent");
  int64_t before = server.ConnectionCount();
  ok(quarn(
      {"create", "x", "-s", "in-review", "--label", "a", "--label", "b", "--parent", "WEB-1"}));
  // Four is the largest number in flight: one move, two labels and one relation. The three earlier
  // lookups must share those connections, since one connection per request would take at least
  // seven.
  EXPECT_LE(server.ConnectionCount() - before, 4);
  before = server.ConnectionCount();
  ok(quarn({"show", "WEB-2"}));
  EXPECT_EQ(server.ConnectionCount() - before, 1) << "one request after another";
}

}  // namespace
}  // namespace quarn
