// Relations of existing tasks end to end: `update` adds and removes blockers and sets or
// removes the parent; `list --blocked` finds the tasks that wait on an open blocker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Fails;
using testsupport::Ok;
using testsupport::Titles;

// Runs `update` and `list` through the quarn binary against the development server, then judges
// each run from two sides: the relations the server now stores and the write requests it logged.
// Tests set up tasks straight in the server's data, and clear the request log before a command
// whose writes they compare, because the log otherwise still holds the writes of earlier commands.
// Commands name tasks by project index (WEB-2, #2 or 2), while request paths and stored relations
// use the ids that addTask returns.
class RelationsTest : public testsupport::RepoFixture {
 protected:
  // The task must exist, since the lookup is dereferenced unchecked. A kind with no entry gives an
  // empty vector, so a removed relation compares equal to one that was never there.
  std::vector<int64_t> related(int64_t id, const std::string& kind) {
    auto task = server.Data().FindTask(id);
    auto it = task->related.find(kind);
    return it == task->related.end() ? std::vector<int64_t>{} : it->second;
  }
  // The requests that changed something, as "METHOD path -> status".
  std::vector<std::string> changes() {
    // Reads are dropped so that lookups don't matter to the tests. The status stays in because a
    // refused write, such as a 409, is logged like one that succeeded.
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) {
      if (r.method != "GET")
        out.push_back(r.method + " " + r.path + " -> " + std::to_string(r.status));
    }
    return out;
  }
  std::string base() { return "/api/v2/tasks/"; }
};

TEST_F(RelationsTest, BlockersAreAddedAndRemovedAndRepeatsAreHarmless) {
  int64_t task = addTask("task");
  int64_t a = addTask("blocker a");
  int64_t b = addTask("blocker b");
  // One list mixes two spellings of a reference, and a label change travels in the same call.
  json t = Ok(quarn({"update", "WEB-1", "--blocked-by", "WEB-2,#3", "--label-add", "x"}));
  EXPECT_EQ(related(task, "blocked"), (std::vector<int64_t>{a, b}));
  // The relation is posted on the blocked task only; the blocker's side shows it as "blocking".
  EXPECT_EQ(related(a, "blocking"), std::vector<int64_t>{task});
  EXPECT_EQ(t["related_tasks"]["blocked"].size(), 2u) << "the printed task is fetched afterwards";

  // Adding a blocker that is there already is excused, as is removing one that is gone.
  server.ClearRequests();
  Ok(quarn({"update", "1", "--blocked-by", "2", "--remove-blocked-by", "3"}));
  // The additions go out before the removals, and the 409 for WEB-2 must not stop the removal of
  // WEB-3 that follows.
  EXPECT_EQ(changes(), (std::vector<std::string>{
                           "POST " + base() + std::to_string(task) + "/relations -> 409",
                           "DELETE " + base() + std::to_string(task) + "/relations/blocked/" +
                               std::to_string(b) + " -> 200",
                       }));
  EXPECT_EQ(related(task, "blocked"), std::vector<int64_t>{a});
  EXPECT_TRUE(related(b, "blocking").empty());

  server.ClearRequests();
  json after = Ok(quarn({"update", "WEB-1", "--remove-blocked-by", "WEB-3"}));
  // The DELETE is still sent for a relation that is gone; the command succeeds despite the 404.
  EXPECT_EQ(changes(),
            (std::vector<std::string>{"DELETE " + base() + std::to_string(task) +
                                      "/relations/blocked/" + std::to_string(b) + " -> 404"}));
  EXPECT_EQ(after["related_tasks"]["blocked"][0]["id"], a);
}

TEST_F(RelationsTest, ANewParentReplacesTheOldOne) {
  int64_t task = addTask("task");
  int64_t oldParent = addTask("old parent");
  int64_t newParent = addTask("new parent");
  server.Data().AddRelation(task, "parenttask", oldParent);

  server.ClearRequests();
  json t = Ok(quarn({"update", "WEB-1", "--parent", "WEB-3"}));
  // The order counts: the old parent is detached before the new one is attached.
  EXPECT_EQ(changes(), (std::vector<std::string>{
                           "DELETE " + base() + std::to_string(task) + "/relations/parenttask/" +
                               std::to_string(oldParent) + " -> 200",
                           "POST " + base() + std::to_string(task) + "/relations -> 201",
                       }));
  EXPECT_EQ(related(task, "parenttask"), std::vector<int64_t>{newParent});
  EXPECT_EQ(t["related_tasks"]["parenttask"][0]["title"], "new parent");

  // The same parent again changes nothing.
  server.ClearRequests();
  Ok(quarn({"update", "WEB-1", "--parent", "3"}));
  // Unlike a repeated blocker, which is posted and answered with 409, an unchanged parent sends no
  // write at all.
  EXPECT_TRUE(changes().empty());

  Ok(quarn({"update", "WEB-1", "--remove-parent"}));
  EXPECT_TRUE(related(task, "parenttask").empty());
  EXPECT_TRUE(related(newParent, "subtask").empty());
  // Without a parent, removing it is nothing to do.
  server.ClearRequests();
  Ok(quarn({"update", "WEB-1", "--remove-parent"}));
  EXPECT_TRUE(changes().empty());
}

TEST_F(RelationsTest, RelationsToItselfAndContradictionsChangeNothing) {
  addTask("task");
  addTask("other");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last case spells one task as 2 and as WEB-2, so comparing the arguments as text would miss
  // the clash. In the first, the valid WEB-2 ahead of WEB-1 must not be written either.
  const Case cases[] = {
      {{"--blocked-by", "WEB-2,WEB-1"}, "a task cannot block itself"},
      {{"--parent", "#1"}, "a task cannot be its own parent"},
      {{"--parent", "2", "--remove-parent"}, "--parent and --remove-parent exclude each other"},
      {{"--blocked-by", "2", "--remove-blocked-by", "WEB-2"},
       "--blocked-by and --remove-blocked-by name the same task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    server.ClearRequests();
    // Each bad relation comes with a valid status and comment, so a check made only after the
    // first write would leave a trace.
    std::vector<std::string> args{"update", "WEB-1", "-s", "in-review", "--comment", "<p>x</p>"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Fails(quarn(args), "VALIDATION_ERROR", c.message);
    EXPECT_TRUE(changes().empty());
  }
  EXPECT_TRUE(server.Data().Comments(1).empty());
  Fails(quarn({"update", "WEB-1", "--blocked-by", "WEB-9"}), "NOT_FOUND");
  Fails(quarn({"update", "WEB-1", "--parent", ""}), "VALIDATION_ERROR", "empty task ID");
  // The log was last cleared in the final round of the loop, so this covers both failures above as
  // well.
  EXPECT_TRUE(changes().empty());
}

TEST_F(RelationsTest, ListBlockedIsTheOppositeOfTheReadyBlockerRule) {
  int64_t openBlocker = addTask("open blocker", todo);
  int64_t doneBlocker = addTask("done blocker", doneBucket, true);
  int64_t waiting = addTask("waiting", todo);
  int64_t freed = addTask("freed", todo);
  int64_t doneWaiting = addTask("done but blocked", doneBucket, true);
  int64_t mixed = addTask("mixed", inProgress);
  // Reads as "waiting is blocked by openBlocker". The tasks are WEB-1 to WEB-6 in the order they
  // were added.
  server.Data().AddRelation(waiting, "blocked", openBlocker);
  server.Data().AddRelation(freed, "blocked", doneBlocker);
  server.Data().AddRelation(doneWaiting, "blocked", openBlocker);
  server.Data().AddRelation(mixed, "blocked", doneBlocker);
  server.Data().AddRelation(mixed, "blocked", openBlocker);

  // One open blocker is enough, so "mixed" is listed despite its done one. "freed" has only a done
  // blocker, and "done but blocked" is itself done, so both stay out.
  EXPECT_EQ(Titles(Ok(quarn({"list", "--blocked"}))),
            (std::vector<std::string>{"waiting", "mixed"}));
  EXPECT_EQ(Titles(Ok(quarn({"list", "--blocked", "--status", "todo"}))),
            (std::vector<std::string>{"waiting"}));
  // No task can meet both filters, and the result is an empty array, not an error.
  EXPECT_EQ(Ok(quarn({"list", "--blocked", "--ready"})), json::array());
  // WEB-6 is "mixed"; losing WEB-1 leaves it only the done blocker, so it drops off the list.
  Ok(quarn({"update", "WEB-6", "--remove-blocked-by", "WEB-1"}));
  EXPECT_EQ(Titles(Ok(quarn({"list", "--blocked"}))), (std::vector<std::string>{"waiting"}));
}

}  // namespace
}  // namespace quarn
