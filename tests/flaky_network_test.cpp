// A flaky network or server loses nothing and doubles nothing: transient failures are tried
// again inside the command, a request that creates something is sent again only once it is
// known not to have taken effect, nothing is written before everything that can be checked
// is, and a failure after a write says what was done.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Fails;
using testsupport::Ok;

class FlakyNetworkTest : public testsupport::RepoFixture {
 protected:
  void fault(devserver::Fault f) {
    server.ClearFaults();
    server.AddFault(std::move(f));
    server.ClearRequests();
  }
  size_t requestsTo(const std::string& method, const std::string& pathPattern) {
    size_t n = 0;
    for (const auto& r : server.Requests()) {
      n += r.method == method && devserver::PathMatches(pathPattern, r.path);
    }
    return n;
  }
  size_t tasksTitled(const std::string& title) {
    size_t n = 0;
    for (const auto& t : server.Data().Tasks(project)) n += t.title == title;
    return n;
  }
  size_t commentsSaying(int64_t task, const std::string& text) {
    size_t n = 0;
    for (const auto& c : server.Data().Comments(task)) n += c.comment == text;
    return n;
  }
};

// Failures that pass are tried again, as often as three tries a request and within the
// command's budget; the command's output is what it would have been without them.
TEST_F(FlakyNetworkTest, TransientFailuresAreTriedAgainWithinTheBudget) {
  for (int i = 0; i < 60; ++i) addTask("task " + std::to_string(i));  // two pages
  const std::string quiet = quarn({"list"}).out;
  const std::string shown = quarn({"show", "WEB-1"}).out;
  const std::string projects = quarn({"api", "GET", "/projects"}).out;
  const std::string tasks = "/api/v2/projects/*/tasks";
  struct Case {
    std::string name;
    devserver::Fault fault;
    std::vector<std::string> args;
    std::string want;
    size_t tries;  // requests to the faulted path
  };
  const std::vector<Case> cases{
      {"502 on the second page",
       {.path = tasks, .times = 1, .skip = 1, .status = 502},
       {"list"},
       quiet,
       3},
      {"503 with Retry-After",
       {.path = "/api/v2/tasks/*", .times = 1, .status = 503, .headers = {{"Retry-After", "1"}}},
       {"show", "WEB-1"},
       shown,
       2},
      {"429 with Retry-After",
       {.path = "/api/v2/tasks/*", .times = 1, .status = 429, .headers = {{"Retry-After", "1"}}},
       {"show", "WEB-1"},
       shown,
       2},
      {"504 twice", {.path = tasks, .times = 2, .status = 504}, {"list"}, quiet, 4},
      {"connection closed without an answer",
       {.path = tasks, .times = 1, .close_connection = true},
       {"list"},
       quiet,
       3},
      {"answer cut short",
       {.path = tasks, .times = 1, .reset_after_bytes = 300},
       {"list"},
       quiet,
       3},
      // The raw request prints the server's answer as it comes, once one comes through.
      {"api through a 502",
       {.path = "/api/v2/projects", .times = 1, .status = 502},
       {"api", "GET", "/projects"},
       projects,
       2},
  };
  for (const auto& c : cases) {
    fault(c.fault);
    auto r = quarn(c.args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(requestsTo("GET", c.fault.path), c.tries) << c.name;
  }
}

// What is not passing is reported as it always was: no other status is tried again, three
// tries are the most, and a wait longer than the budget is not waited for.
TEST_F(FlakyNetworkTest, TheLastFailureIsReportedWhenTheBudgetIsSpent) {
  addTask("t");
  fault({.path = "/api/v2/tasks/*", .status = 502, .body = R"({"message":"bad gateway"})"});
  auto r = quarn({"show", "WEB-1"});
  Fails(r, "UNKNOWN", "GET /tasks/1: 502 bad gateway");
  EXPECT_EQ(requestsTo("GET", "/api/v2/tasks/*"), 3u);

  fault({.path = "/api/v2/tasks/*", .status = 500});
  Fails(quarn({"show", "WEB-1"}), "UNKNOWN", "GET /tasks/1: 500 injected failure");
  EXPECT_EQ(requestsTo("GET", "/api/v2/tasks/*"), 1u);

  fault({.path = "/api/v2/tasks/*",
         .status = 429,
         .body = R"({"message":"slow down"})",
         .headers = {{"Retry-After", "120"}}});
  Fails(quarn({"show", "WEB-1"}), "RATE_LIMITED", "GET /tasks/1: 429 slow down (retry-after 2m0s)");
  EXPECT_EQ(requestsTo("GET", "/api/v2/tasks/*"), 1u);
}

// A request that creates something is sent again only when it did not take effect: a lost
// answer (the server acted, then the connection was reset or a proxy answered 502) is looked
// up first. libcurl's own resending of a request on a reused connection is not allowed.
TEST_F(FlakyNetworkTest, ACreatingRequestWhoseAnswerWasLostIsNotDoubled) {
  const int64_t task = addTask("t");
  struct Case {
    std::string name;
    devserver::Fault fault;
  };
  const std::vector<Case> lost{
      {"reset after the server acted", {.times = 1, .reset_after_bytes = 0}},
      {"502 after the server acted", {.times = 1, .status = 502, .act_first = true}},
      {"503 before it acted", {.times = 1, .status = 503}},
  };
  int n = 0;
  for (const auto& c : lost) {
    const std::string text = "<p>note " + std::to_string(++n) + "</p>";
    devserver::Fault f = c.fault;
    f.method = "POST";
    f.path = "/api/v2/tasks/*/comments";
    fault(f);
    json t = Ok(quarn({"update", "WEB-1", "--comment", text}));
    EXPECT_EQ(t["id"], task) << c.name;
    EXPECT_EQ(commentsSaying(task, text), 1u) << c.name;

    const std::string title = "made " + std::to_string(n);
    f.path = "/api/v2/projects/*/tasks";
    fault(f);
    json made = Ok(quarn({"create", title}));
    EXPECT_EQ(tasksTitled(title), 1u) << c.name;
    EXPECT_EQ(made["title"], title) << c.name;

    const std::string label = "quarn:l" + std::to_string(n);
    f.path = "/api/v2/labels";
    fault(f);
    Ok(quarn({"update", "WEB-1", "--label-add", label}));
    size_t labels = 0;
    for (const auto& l : server.Data().Labels()) labels += l.title == label;
    EXPECT_EQ(labels, 1u) << c.name;

    // Attaching answers 409 once it is done: a repeat that meets it is done.
    f.path = "/api/v2/tasks/*/labels";
    fault(f);
    json labelled = Ok(quarn({"create", title + " labelled", "--label", "x" + std::to_string(n)}));
    EXPECT_EQ(labelled["labels"].size(), 1u) << c.name;
  }
}

// Nothing is created before everything that can be checked is: a reference that names no
// task fails with no task made.
TEST_F(FlakyNetworkTest, CreateChecksEverythingBeforeItWrites) {
  addTask("t");
  server.ClearRequests();
  Fails(quarn({"create", "Sub work", "--parent", "WEB-99"}), "NOT_FOUND",
        "task WEB-99 not found in project " + std::to_string(project));
  Fails(quarn({"create", "Sub work", "--blocked-by", "WEB-1", "--blocked-by", "WEB-98"}),
        "NOT_FOUND", "task WEB-98 not found in project " + std::to_string(project));
  EXPECT_EQ(tasksTitled("Sub work"), 0u);
  EXPECT_EQ(requestsTo("POST", "/api/v2/projects/*/tasks"), 0u);
}

// A failure after a write starts with what was done, keeps the failing step's code, and
// running the same command again finishes the job without doubling anything.
TEST_F(FlakyNetworkTest, AFailureAfterAWriteSaysWhatWasDone) {
  const int64_t task = addTask("t");
  fault({.method = "POST",
         .path = "/api/v2/tasks/*/labels",
         .status = 502,
         .body = R"({"message":"bad gateway"})"});
  auto r = quarn({"create", "Add caching", "--label", "perf", "--parent", "WEB-1"});
  // The parent is set beside the failing label, and the message says so.
  Fails(r, "UNKNOWN", "created WEB-2 (labels not attached): POST /tasks/2/labels: 502 bad gateway");
  EXPECT_EQ(tasksTitled("Add caching"), 1u);
  EXPECT_EQ(server.Data().FindTask(2)->related["parenttask"], std::vector<int64_t>{task});

  fault({.method = "PATCH", .path = "/api/v2/tasks/*", .status = 404});
  r = quarn({"update", "WEB-1", "-s", "in-review", "--comment", "done it"});
  Fails(r, "NOT_FOUND", "comment posted on WEB-1, then: PATCH /tasks/1: 404 injected failure");
  EXPECT_EQ(commentsSaying(task, "done it"), 1u);

  // Once the server is well again, the same commands finish what they began.
  server.ClearFaults();
  json made = Ok(quarn({"create", "Add caching", "--label", "perf", "--parent", "WEB-1"}));
  EXPECT_EQ(made["identifier"], "WEB-2");
  EXPECT_EQ(made["labels"][0]["title"], "quarn:perf");
  EXPECT_EQ(made["related_tasks"]["parenttask"][0]["id"], task);
  EXPECT_EQ(tasksTitled("Add caching"), 1u);
  json updated = Ok(quarn({"update", "WEB-1", "-s", "in-review", "--comment", "done it"}));
  EXPECT_EQ(server.Data().TaskBucket(task, view), inReview);
  EXPECT_EQ(commentsSaying(task, "done it"), 1u);
  // Done is done: the next run of the same command is a new command again.
  Ok(quarn({"update", "WEB-1", "--comment", "done it"}));
  EXPECT_EQ(commentsSaying(task, "done it"), 2u);
}

// When whether the request took effect cannot be told (the answer was lost and the look for
// its work failed too), the failure says so, and the same command run again looks first.
TEST_F(FlakyNetworkTest, ACreateInDoubtIsLookedForByTheNextRun) {
  const int64_t task = addTask("t");
  fault({.method = "POST", .path = "/api/v2/projects/*/tasks", .status = 502, .act_first = true});
  server.AddFault({.method = "GET", .path = "/api/v2/projects/*/tasks", .status = 500});
  Fails(quarn({"create", "Maybe made"}), "UNKNOWN",
        "the task may have been created — run the same command again to finish it: POST "
        "/projects/" +
            std::to_string(project) + "/tasks: 502 injected failure");
  EXPECT_EQ(tasksTitled("Maybe made"), 1u);
  server.ClearFaults();
  json made = Ok(quarn({"create", "Maybe made"}));
  EXPECT_EQ(made["identifier"], "WEB-2");
  EXPECT_EQ(tasksTitled("Maybe made"), 1u);

  fault({.method = "POST", .path = "/api/v2/tasks/*/comments", .status = 502, .act_first = true});
  server.AddFault({.method = "GET", .path = "/api/v2/tasks/*/comments", .status = 500});
  Fails(quarn({"update", "WEB-1", "--comment", "perhaps"}), "UNKNOWN",
        "the comment may have been posted — run the same command again to finish it: POST "
        "/tasks/" +
            std::to_string(task) + "/comments: 502 injected failure");
  server.ClearFaults();
  Ok(quarn({"update", "WEB-1", "--comment", "perhaps"}));
  EXPECT_EQ(commentsSaying(task, "perhaps"), 1u);
}

}  // namespace
}  // namespace quarn
