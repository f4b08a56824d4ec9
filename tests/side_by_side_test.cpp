// Requests that do not wait for each other's answers go out together; writes keep their order
// except where each is safe to repeat. The development server holds a gathering of requests
// (Fault::together) until all of them are held at once, and answers 500 when they come one
// after another, so a command passes only if it sends them side by side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Ok;

class SideBySideTest : public testsupport::RepoFixture {
 protected:
  void onBranch(const std::string& branch) {
    testsupport::RunOrFail({"/usr/bin/git", "-c", "user.email=t@example.com", "-c", "user.name=t",
                            "commit", "-q", "--allow-empty", "-m", "init"},
                           repo);
    testsupport::RunOrFail({"/usr/bin/git", "checkout", "-q", "-B", branch}, repo);
  }
  // The requests that changed something, as "METHOD path", in the order they arrived.
  std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path);
    }
    return out;
  }
};

// One round of requests the server waits to hold all at once: `skip` requests first go by
// one at a time, then `together` are gathered.
struct Round {
  int skip;
  int together;
};

TEST_F(SideBySideTest, IndependentRequestsOfACommandGoOutTogether) {
  onBranch("feature/x");
  for (int i = 1; i <= 3; ++i) addTask("task " + std::to_string(i));
  server.Data().AddLabel({.title = "quarn:a", .created_by = bot});
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<Round> rounds;
  };
  const std::vector<Case> cases{
      // The task and its comments, once the reference is found.
      {"show --comments", {"show", "WEB-1", "--comments"}, {{1, 2}}},
      // The reference and the branch label; then the move, the assignment and the new label
      // (attached once made); then the fetch.
      {"claim", {"claim", "WEB-1"}, {{0, 2}, {0, 3}}},
      // Parent, blocker and label; the task; its move, label and both relations.
      {"create",
       {"create", "new", "-s", "in-progress", "--label", "a", "--parent", "WEB-1", "--blocked-by",
        "WEB-2"},
       {{0, 3}, {1, 4}}},
      // The task, the blocker and the label to attach; the writes after that in their order.
      {"update", {"update", "WEB-2", "--blocked-by", "WEB-3", "--label-add", "b"}, {{0, 3}}},
      // The ready tasks and the branch label; after the assignment and the task read again,
      // the move and the label.
      {"claim --next", {"claim", "--next"}, {{0, 2}, {2, 2}}},
  };
  for (const auto& c : cases) {
    server.ClearFaults();
    for (const auto& round : c.rounds) {
      server.AddFault({.path = "/api/v2/**",
                       .times = round.together,
                       .skip = round.skip,
                       .together = round.together});
    }
    auto r = quarn(c.args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
  }
  server.ClearFaults();
}

// The pages of a listing after the first go out together.
TEST_F(SideBySideTest, ThePagesOfAListingGoOutTogether) {
  for (int i = 0; i < 120; ++i) addTask("task " + std::to_string(i));  // three pages
  server.AddFault({.path = "/api/v2/projects/*/tasks", .times = 2, .skip = 1, .together = 2});
  EXPECT_EQ(Ok(quarn({"list"})).size(), 120u);
}

// Writes whose order matters keep it: update's comment, patch, move, label and relation one
// after another; claim --next's assignment before anything else it changes; create's labels
// and the task before what is attached to it.
TEST_F(SideBySideTest, WritesThatDependOnOrderKeepIt) {
  onBranch("feature/y");
  const int64_t one = addTask("one");
  const int64_t two = addTask("two");
  server.ClearRequests();
  Ok(quarn({"update", "WEB-1", "-s", "in-review", "--comment", "<p>c</p>", "--label-add", "u",
            "--blocked-by", "WEB-2"}));
  const std::string task = "/api/v2/tasks/" + std::to_string(one);
  const std::string move = "PUT /api/v2/projects/" + std::to_string(project) + "/views/" +
                           std::to_string(view) + "/buckets/" + std::to_string(inReview) + "/tasks";
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST " + task + "/comments", "PATCH " + task, move,
                                                "POST /api/v2/labels", "POST " + task + "/labels",
                                                "POST " + task + "/relations"}));

  server.ClearRequests();
  json claimed = Ok(quarn({"claim", "--next"}));
  auto claimWrites = writes();
  ASSERT_FALSE(claimWrites.empty());
  EXPECT_EQ(claimWrites[0],
            "POST /api/v2/tasks/" + std::to_string(claimed["id"].get<int64_t>()) + "/assignees");
  EXPECT_EQ(claimWrites.size(), 4u) << "the assignment, the move, the new label, its attachment";

  server.ClearRequests();
  json made = Ok(quarn({"create", "three", "--label", "fresh", "--parent", "WEB-2"}));
  auto createWrites = writes();
  ASSERT_EQ(createWrites.size(), 4u);
  EXPECT_EQ(createWrites[0], "POST /api/v2/labels");
  EXPECT_EQ(createWrites[1], "POST /api/v2/projects/" + std::to_string(project) + "/tasks");
  EXPECT_EQ(made["related_tasks"]["parenttask"][0]["id"], two);
  EXPECT_EQ(made["labels"][0]["title"], "quarn:fresh");
}

}  // namespace
}  // namespace quarn
