// `release` end to end: the bot gives a task back for another agent, alone and while agents
// claim beside it.
#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Fails;
using testsupport::Ok;
using testsupport::RunResult;

class ReleaseTest : public testsupport::RepoFixture {
 protected:
  void onBranch(const std::string& branch) {
    testsupport::RunOrFail({"/usr/bin/git", "-c", "user.email=t@example.com", "-c", "user.name=t",
                            "commit", "-q", "--allow-empty", "-m", "init"},
                           repo);
    testsupport::RunOrFail({"/usr/bin/git", "checkout", "-q", "-B", branch}, repo);
  }
  std::vector<std::string> labelTitles(int64_t task) {
    std::vector<std::string> titles;
    const auto record = server.Data().FindTask(task);
    for (int64_t id : record->labels) {
      titles.push_back(server.Data().FindLabel(id)->title);
    }
    return titles;
  }
};

// Given a task claimed on a branch, release should post the reason first, then take the bot
// off, detach the branch's label (other labels stay) and move the task back to Todo, and print
// the task as show does.
TEST_F(ReleaseTest, GivesAClaimedTaskBackWithItsReasonFirst) {
  onBranch("feature/x");
  int64_t task = addTask("work", todo);
  ok(quarn({"update", "WEB-1", "--label-add", "backend"}));
  ok(quarn({"claim", "WEB-1"}));
  ASSERT_EQ(labelTitles(task),
            (std::vector<std::string>{"quarn:backend", "quarn:branch:feature/x"}));

  server.ClearRequests();
  json released = ok(quarn({"release", "WEB-1", "--reason", "  out of time  "}));
  EXPECT_EQ(released["id"], task);
  EXPECT_FALSE(released.contains("assignees"));
  EXPECT_EQ(released["buckets"][0]["id"], todo);
  EXPECT_EQ(released["url"], "https://kolvano.example.com/tasks/" + std::to_string(task));
  EXPECT_EQ(server.Data().TaskBucket(task, view), todo);
  EXPECT_TRUE(server.Data().FindTask(task)->assignees.empty());
  EXPECT_EQ(labelTitles(task), (std::vector<std::string>{"quarn:backend"}));
  auto comments = server.Data().Comments(task);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].comment, "<strong>Released:</strong> out of time");
  EXPECT_EQ(quarn({"show", "WEB-1"}).out, quarn({"release", "WEB-1"}).out);

  // The comment went before every change; the task returned to Todo last.
  std::vector<std::string> writes;
  for (const auto& req : server.Requests()) {
    if (req.method != "GET") writes.push_back(req.method + " " + req.path);
  }
  const std::string t = "/api/v2/tasks/" + std::to_string(task);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0], "POST " + t + "/comments");
  EXPECT_EQ(writes[1], "DELETE " + t + "/assignees/" + std::to_string(bot));
  EXPECT_TRUE(writes[2].starts_with("DELETE " + t + "/labels/")) << writes[2];
  EXPECT_TRUE(writes[3].starts_with("PUT /api/v2/projects/")) << writes[3];
}

// Given a task the bot does not hold (nobody's, or a person's), release should change nothing,
// not even post the reason, and print the task.
TEST_F(ReleaseTest, ATaskTheBotDoesNotHoldIsLeftAlone) {
  addTask("nobody's", inProgress);
  int64_t persons = server.Data().AddTask(devserver::Task{.project_id = project,
                                                          .title = "a person's",
                                                          .buckets = {{view, inProgress}},
                                                          .assignees = {human}});
  for (const char* ref : {"WEB-1", "WEB-2"}) {
    SCOPED_TRACE(ref);
    server.ClearRequests();
    auto r = quarn({"release", ref, "--reason", "done here"});
    ok(r);
    EXPECT_EQ(r.out, quarn({"show", ref}).out);
    for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  }
  EXPECT_EQ(server.Data().FindTask(persons)->assignees, std::vector<int64_t>{human});
  EXPECT_EQ(server.Data().TaskBucket(persons, view), inProgress);
}

// Given a held task that was completed or scrapped, release should take the bot off but leave
// the task where it is, done.
TEST_F(ReleaseTest, AFinishedTaskStaysFinished) {
  struct Case {
    std::vector<std::string> finish;
    int64_t bucket;
  };
  const Case cases[] = {
      {{"-s", "completed"}, doneBucket},
      {{"-s", "scrapped", "--reason", "not needed"}, scrapped},
  };
  int n = 0;
  for (const auto& c : cases) {
    int64_t task = addTask("task " + std::to_string(++n), todo);
    const std::string ref = "WEB-" + std::to_string(n);
    ok(quarn({"claim", ref}));
    std::vector<std::string> update{"update", ref};
    update.insert(update.end(), c.finish.begin(), c.finish.end());
    ok(quarn(update));

    json released = ok(quarn({"release", ref}));
    EXPECT_EQ(released["done"], true);
    EXPECT_FALSE(released.contains("assignees"));
    EXPECT_EQ(server.Data().TaskBucket(task, view), c.bucket);
    EXPECT_TRUE(server.Data().FindTask(task)->done);
  }
}

// Given input that names nothing to release, the command should fail with its code before it
// changes anything.
TEST_F(ReleaseTest, BadInputIsRefusedWithItsCode) {
  addTask("work", todo);
  ok(quarn({"claim", "WEB-1"}));
  server.ClearRequests();
  fails(quarn({"release", "WEB-1", "--reason", " "}), "VALIDATION_ERROR",
        "--reason must not be empty");
  EXPECT_TRUE(server.Requests().empty());
  fails(quarn({"release", "WEB-9"}), "NOT_FOUND", "");
  fails(quarn({"release", "OTHER-1"}), "VALIDATION_ERROR", "");
  fails(quarn({"release"}), "UNKNOWN", "accepts 1 arg(s), received 0");
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_EQ(server.Data().FindTask(1)->assignees, std::vector<int64_t>{bot});
}

// Given agents releasing their tasks while others claim the next one, no task should end up
// held by the bot in Todo (where no claim would ever take it) or in progress without the bot,
// and no task is claimed twice.
TEST_F(ReleaseTest, ReleasesBesideClaimsLeaveNoTaskHeldInTodo) {
  constexpr int kHeld = 4;
  constexpr int kClaimers = 4;
  for (int i = 1; i <= kHeld; ++i) {
    addTask("task " + std::to_string(i), todo);
    ok(quarn({"claim", "WEB-" + std::to_string(i)}));
  }
  std::vector<RunResult> releases(kHeld), claims(kClaimers);
  std::latch start(kHeld + kClaimers);
  std::vector<std::thread> agents;
  for (int i = 0; i < kHeld; ++i) {
    agents.emplace_back([&, i] {
      start.arrive_and_wait();
      releases[i] = quarn({"release", "WEB-" + std::to_string(i + 1)});
    });
  }
  for (int i = 0; i < kClaimers; ++i) {
    agents.emplace_back([&, i] {
      start.arrive_and_wait();
      claims[i] = quarn({"claim", "--next"});
    });
  }
  for (auto& a : agents) a.join();

  for (const auto& r : releases) Ok(r);
  std::set<int64_t> claimed;
  for (const auto& r : claims) {
    if (r.status != 0) {
      Fails(r, "NOT_FOUND", "no ready task to claim");
      continue;
    }
    EXPECT_TRUE(claimed.insert(Ok(r)["id"].get<int64_t>()).second) << r.out;
  }
  for (const auto& task : server.Data().Tasks(project)) {
    SCOPED_TRACE(task.title);
    const int64_t bucket = server.Data().TaskBucket(task.id, view);
    if (claimed.contains(task.id)) {
      EXPECT_EQ(task.assignees, std::vector<int64_t>{bot});
      EXPECT_EQ(bucket, inProgress);
    } else {
      EXPECT_TRUE(task.assignees.empty());
      EXPECT_EQ(bucket, todo);
    }
  }
}

}  // namespace
}  // namespace quarn
