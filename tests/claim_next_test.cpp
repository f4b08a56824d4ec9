// `claim --next` end to end: agents acting as the same bot each take a different ready task,
// even when they all start at the same moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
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

// Given ready tasks of several priorities, a claim should try them highest priority first, then
// lowest number, starting at one of the first four and going round from there; tasks the bot
// holds and blocked ones are never tried.
TEST_F(ClaimNextTest, TriesTheReadyTasksTheBotDoesNotHoldMostUrgentFirst) {
  const std::vector<int64_t> order = {addReady("unset", 0),       addReady("urgent first", 3),
                                      addReady("low", 1),         addReady("urgent second", 3),
                                      addReady("unset later", 0), addReady("do now", 5)};
  const std::vector<int64_t> sorted = {order[5], order[1], order[3], order[2], order[0], order[4]};
  int64_t held = addReady("already the bot's", 5, todo, {bot});
  int64_t blocker = addReady("open blocker", 0, inProgress);
  int64_t blocked = addReady("blocked", 5);
  server.Data().AddRelation(blocked, "blocked", blocker);

  // Every assignment refused: the tries of each of the three listings show the order.
  server.AddFault({.method = "POST", .path = "/api/v2/tasks/*/assignees", .status = 409});
  Fails(quarn({"claim", "--next"}), "CONFLICT", "every ready task is being claimed — try again");
  std::vector<int64_t> tried;
  for (const auto& req : server.Requests()) {
    if (req.method != "POST") continue;
    tried.push_back(std::stoll(req.path.substr(std::string("/api/v2/tasks/").size())));
  }
  ASSERT_EQ(tried.size(), 3 * sorted.size());
  for (size_t listing = 0; listing < 3; ++listing) {
    const auto first = tried.begin() + static_cast<std::ptrdiff_t>(listing * sorted.size());
    const size_t start = std::find(sorted.begin(), sorted.end(), *first) - sorted.begin();
    EXPECT_LT(start, 4u);
    for (size_t i = 0; i < sorted.size(); ++i) {
      EXPECT_EQ(first[static_cast<std::ptrdiff_t>(i)], sorted[(start + i) % sorted.size()])
          << "listing " << listing << ", try " << i;
    }
  }
  server.ClearFaults();

  // Claims one after another each take one of the first four that are left.
  std::vector<int64_t> left = sorted;
  while (!left.empty()) {
    json t = Ok(quarn({"claim", "--next"}));
    auto at = std::find(left.begin(), left.end(), t["id"].get<int64_t>());
    ASSERT_NE(at, left.end()) << t["title"];
    EXPECT_LT(at - left.begin(), 4) << t["title"];
    left.erase(at);
    EXPECT_EQ(server.Data().TaskBucket(t["id"], view), inProgress);
    EXPECT_EQ(t["assignees"][0]["id"], bot);
    EXPECT_TRUE(t.contains("url"));
  }

  server.ClearRequests();
  Fails(quarn({"claim", "--next"}), "NOT_FOUND", "no ready task to claim");
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_EQ(server.Data().TaskBucket(held, view), todo);
}

struct RaceCase {
  int tasks;
  int agents;
};

class ClaimNextRaceTest : public ClaimNextTest, public ::testing::WithParamInterface<RaceCase> {};

// Given agents (processes) started at the same moment, no task should be claimed twice; with
// tasks enough for all, every agent gets one, otherwise every task is taken and the rest of
// the agents are told that nothing is left.
TEST_P(ClaimNextRaceTest, AgentsStartedTogetherNeverShareATask) {
  const int kTasks = GetParam().tasks;
  const int kAgents = GetParam().agents;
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
  EXPECT_EQ(static_cast<int>(won.size()), std::min(kTasks, kAgents));
  EXPECT_EQ(notFound, std::max(0, kAgents - kTasks));
  for (int64_t id : ids) {
    auto task = server.Data().FindTask(id);
    if (won.contains(id)) {
      EXPECT_EQ(task->assignees, std::vector<int64_t>{bot});
      EXPECT_EQ(server.Data().TaskBucket(id, view), inProgress);
    } else {
      // A task nobody won was left as it was: no assignment was forgotten on it.
      EXPECT_TRUE(task->assignees.empty());
      EXPECT_EQ(server.Data().TaskBucket(id, view), todo);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Crowds, ClaimNextRaceTest,
                         ::testing::Values(RaceCase{.tasks = 4, .agents = 7},
                                           RaceCase{.tasks = 20, .agents = 14}));

// Given a task that stops being ready between the listing and the bot's assignment (completed,
// moved on by a person, newly blocked), the claim should give its assignment back, leave the
// task exactly as the change left it (a finished task is not reopened) and take the other.
TEST_F(ClaimNextTest, ATaskThatStoppedBeingReadyIsGivenBackAndTheNextTaken) {
  struct Case {
    std::string name;
    std::function<void(devserver::Task&)> change;
  };
  int64_t openBlocker = addReady("open blocker", 0, inProgress);
  const Case cases[] = {
      {"completed",
       [&](devserver::Task& t) {
         t.done = true;
         t.buckets[view] = doneBucket;
       }},
      {"moved to review", [&](devserver::Task& t) { t.buckets[view] = inReview; }},
      {"blocked", [&](devserver::Task& t) { t.related["blocked"] = {openBlocker}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t first = addReady(c.name + " one", 2);
    const int64_t second = addReady(c.name + " two", 2);
    // Whichever of the two is raced for first changes just before its assignment is served.
    auto changed = std::make_shared<std::atomic<int64_t>>(0);
    for (int64_t id : {first, second}) {
      server.AddFault({.method = "POST",
                       .path = "/api/v2/tasks/" + std::to_string(id) + "/assignees",
                       .times = 1,
                       .before = [&, id, changed] {
                         int64_t none = 0;
                         if (changed->compare_exchange_strong(none, id)) {
                           server.Data().ChangeTask(id, c.change);
                         }
                       }});
    }
    server.ClearRequests();
    json t = Ok(quarn({"claim", "--next"}));
    server.ClearFaults();
    const int64_t lost = changed->load();
    ASSERT_NE(lost, 0);
    const int64_t other = lost == first ? second : first;
    EXPECT_EQ(t["id"], other);
    EXPECT_EQ(server.Data().TaskBucket(other, view), inProgress);

    auto task = server.Data().FindTask(lost);
    EXPECT_TRUE(task->assignees.empty());
    EXPECT_EQ(task->done, c.name == "completed");
    EXPECT_EQ(server.Data().TaskBucket(lost, view),
              c.name == "completed" ? doneBucket : (c.name == "blocked" ? todo : inReview));
    bool gaveBack = false;
    for (const auto& req : server.Requests()) {
      if (req.method == "DELETE" &&
          req.path == "/api/v2/tasks/" + std::to_string(lost) + "/assignees/" + std::to_string(bot))
        gaveBack = true;
      // Nothing moves the lost task.
      if (req.method == "PUT") {
        EXPECT_EQ(req.body, "{\"task_id\":" + std::to_string(other) + "}");
      }
    }
    EXPECT_TRUE(gaveBack);
  }
}

// Given the only ready task completed while the bot was being assigned, nothing is ready any
// more: the claim fails with NOT_FOUND and the task stays completed and unassigned.
TEST_F(ClaimNextTest, TheOnlyTaskCompletedMeanwhileLeavesNothingToClaim) {
  const int64_t only = addReady("only", 1);
  server.AddFault(
      {.method = "POST", .path = "/api/v2/tasks/*/assignees", .times = 1, .before = [&] {
         server.Data().ChangeTask(only, [&](devserver::Task& t) {
           t.done = true;
           t.buckets[view] = doneBucket;
         });
       }});
  Fails(quarn({"claim", "--next"}), "NOT_FOUND", "no ready task to claim");
  auto task = server.Data().FindTask(only);
  EXPECT_TRUE(task->done);
  EXPECT_TRUE(task->assignees.empty());
  EXPECT_EQ(server.Data().TaskBucket(only, view), doneBucket);
}

// Given ready tasks whose every assignment is refused as taken, the claim should list again
// twice, try again each time, and then say that every ready task is being claimed; nothing
// changes on the server.
TEST_F(ClaimNextTest, LosingEveryRaceWhileTasksRemainIsAConflict) {
  for (int i = 0; i < 12; ++i) addReady("task " + std::to_string(i), 0);
  server.AddFault({.method = "POST", .path = "/api/v2/tasks/*/assignees", .status = 409});
  Fails(quarn({"claim", "--next"}), "CONFLICT", "every ready task is being claimed — try again");
  int listings = 0, assignments = 0;
  for (const auto& req : server.Requests()) {
    if (req.method == "GET" && req.path == "/api/v2/projects/" + std::to_string(project) + "/tasks")
      ++listings;
    else if (req.method == "POST")
      ++assignments;
    else
      ADD_FAILURE() << req.method << " " << req.path;
  }
  EXPECT_EQ(listings, 3);
  EXPECT_EQ(assignments, 3 * 10);
  for (const auto& t : server.Data().Tasks(project)) EXPECT_TRUE(t.assignees.empty());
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
