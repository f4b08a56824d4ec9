// `claim --next` end to end: agents acting as the same bot each take a different ready task,
// even when they all start at the same moment.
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

class ClaimNextTest : public testsupport::RepoFixture {
 protected:
  int64_t addReady(const std::string& title, int64_t priority, int64_t bucket = 0,
                   std::vector<int64_t> assignees = {}) {
    return server.Data().AddTask(devserver::Task{.project_id = project,
                                                 .title = title,
                                                 .priority = priority,
                                                 .buckets = {{view, bucket != 0 ? bucket : todo}},
                                                 .assignees = std::move(assignees)});
  }
};

TEST_F(ClaimNextTest, TakesTheMostUrgentReadyTaskTheBotDoesNotHold) {
  addReady("low", 1);
  addReady("urgent first", 3);
  addReady("urgent second", 3);
  addReady("unset", 0);
  int64_t held = addReady("already the bot's", 5, todo, {bot});
  int64_t blocker = addReady("open blocker", 0, inProgress);
  int64_t blocked = addReady("blocked", 5);
  server.Data().AddRelation(blocked, "blocked", blocker);

  std::vector<std::string> claimed;
  for (int i = 0; i < 4; ++i) {
    json t = Ok(quarn({"claim", "--next"}));
    claimed.push_back(t["title"]);
    EXPECT_EQ(server.Data().TaskBucket(t["id"], view), inProgress);
    EXPECT_EQ(t["assignees"][0]["id"], bot);
    EXPECT_TRUE(t.contains("url"));
  }
  EXPECT_EQ(claimed, (std::vector<std::string>{"urgent first", "urgent second", "low", "unset"}));

  server.ClearRequests();
  Fails(quarn({"claim", "--next"}), "NOT_FOUND", "no ready task to claim");
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_EQ(server.Data().TaskBucket(held, view), todo);
}

TEST_F(ClaimNextTest, AgentsStartedTogetherNeverShareATask) {
  constexpr int kTasks = 4;
  constexpr int kAgents = 7;
  std::set<int64_t> ids;
  for (int i = 0; i < kTasks; ++i) ids.insert(addReady("task " + std::to_string(i), i % 2));

  std::vector<RunResult> results(kAgents);
  std::latch start(kAgents);
  std::vector<std::thread> agents;
  for (int i = 0; i < kAgents; ++i) {
    agents.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = quarn({"claim", "--next"});
    });
  }
  for (auto& a : agents) a.join();

  std::set<int64_t> won;
  int notFound = 0;
  for (const auto& r : results) {
    if (r.status == 0) {
      json t = Ok(r);
      EXPECT_TRUE(won.insert(t["id"].get<int64_t>()).second) << "claimed twice: " << t["id"];
    } else {
      Fails(r, "NOT_FOUND", "no ready task to claim");
      ++notFound;
    }
  }
  // A run that found nothing lost every task it saw, so every task has been won.
  EXPECT_EQ(won, ids);
  EXPECT_EQ(notFound, kAgents - kTasks);
  for (int64_t id : ids) {
    auto task = server.Data().FindTask(id);
    EXPECT_EQ(task->assignees, std::vector<int64_t>{bot});
    EXPECT_EQ(server.Data().TaskBucket(id, view), inProgress);
  }
}

TEST_F(ClaimNextTest, TagsTheBranchAsClaimDoes) {
  testsupport::RunOrFail({"/usr/bin/git", "-c", "user.email=t@example.com", "-c", "user.name=t",
                          "commit", "-q", "--allow-empty", "-m", "init"},
                         repo);
  testsupport::RunOrFail({"/usr/bin/git", "checkout", "-q", "-B", "feature/x"}, repo);
  addReady("work", 0);
  json t = Ok(quarn({"claim", "--next"}));
  EXPECT_EQ(t["labels"][0]["title"], "quarn:branch:feature/x");
}

TEST_F(ClaimNextTest, ATaskArgumentWithNextIsRefusedBeforeAnyRequest) {
  addReady("work", 0);
  Fails(quarn({"claim", "--next", "WEB-1"}), "VALIDATION_ERROR",
        "--next takes no task ID, got \"WEB-1\"");
  EXPECT_TRUE(server.Requests().empty());
  // Without --next the argument rule stays as it was.
  Fails(quarn({"claim"}), "UNKNOWN", "accepts 1 arg(s), received 0");
  EXPECT_EQ(server.Data().TaskBucket(1, view), todo);
}

}  // namespace
}  // namespace quarn
