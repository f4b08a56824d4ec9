// Plans in one call: `create --from-file` checks the whole plan before it writes, creates the
// tasks in an order their relations allow, and prints them in the order of the file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Fails;
using testsupport::Ok;

class PlanTest : public testsupport::RepoFixture {};

TEST_F(PlanTest, APlanIsCreatedInOneCallWithItsRelations) {
  const int64_t existing = addTask("existing");
  const std::string plan = R"([
    {"key":"api","title":"Add the endpoint","parent":"@epic","blocked_by":["@schema"],
     "labels":["backend"],"status":"in-progress"},
    {"key":"epic","title":"Search"},
    {"key":"schema","title":"Migrate the schema","blocked_by":["WEB-1"],"priority":3}
  ])";
  json tasks = Ok(quarn({"create", "--from-file", "-"}, {.stdinData = plan}));
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0]["title"], "Add the endpoint");
  EXPECT_EQ(tasks[1]["title"], "Search");
  EXPECT_EQ(tasks[2]["title"], "Migrate the schema");
  const int64_t api = tasks[0]["id"], epic = tasks[1]["id"], schema = tasks[2]["id"];
  EXPECT_EQ(tasks[0]["related_tasks"]["parenttask"][0]["id"], epic);
  EXPECT_EQ(tasks[0]["related_tasks"]["blocked"][0]["id"], schema);
  EXPECT_EQ(tasks[0]["labels"][0]["title"], "quarn:backend");
  EXPECT_EQ(server.Data().TaskBucket(api, view), inProgress);
  EXPECT_EQ(tasks[2]["related_tasks"]["blocked"][0]["id"], existing);
  EXPECT_EQ(tasks[2]["priority"], 3);
  // The task a relation names existed before the one that names it.
  EXPECT_LT(epic, api);
  EXPECT_LT(schema, api);
}

// Nothing is written when any part of the plan is wrong, whatever entry it is in.
TEST_F(PlanTest, AWrongPlanCreatesNothing) {
  addTask("existing");
  struct Case {
    std::string plan;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases{
      {R"([{"title":"a","blocked_by":["WEB-99"]}])", "NOT_FOUND",
       "--from-file: entry 1: task WEB-99 not found in project "},
      {R"([{"title":"a"},{"title":"b","status":"closed"}])", "VALIDATION_ERROR",
       "--from-file: entry 2: unknown status"},
      {R"([{"key":"a","title":"a","parent":"@b"},{"key":"b","title":"b","parent":"@a"}])",
       "VALIDATION_ERROR", "--from-file: entry \"b\" and entry \"a\" wait for each other"},
      {"not json", "VALIDATION_ERROR", "--from-file: line 1: invalid JSON"},
  };
  for (const auto& c : cases) {
    auto r = quarn({"create", "--from-file", "-"}, {.stdinData = c.plan});
    EXPECT_EQ(r.status, 1) << c.plan;
    EXPECT_EQ(r.out, "");
    json envelope = json::parse(r.err, nullptr, false);
    EXPECT_EQ(envelope["code"], c.code) << r.err;
    EXPECT_EQ(envelope["error"].get<std::string>().substr(0, c.message.size()), c.message) << r.err;
  }
  EXPECT_EQ(server.Data().Tasks(project).size(), 1u);
  Fails(quarn({"create", "title", "--from-file", "-"}, {.stdinData = "[]"}), "VALIDATION_ERROR",
        "--from-file takes the titles from the file, got \"title\"");
}

// A failure part-way names the tasks already made.
TEST_F(PlanTest, AFailurePartWaySaysWhichEntriesWereCreated) {
  server.AddFault({.method = "POST", .path = "/api/v2/projects/*/tasks", .skip = 1, .status = 400});
  auto r = quarn({"create", "--from-file", "-"},
                 {.stdinData = "{\"key\":\"one\",\"title\":\"first\"}\n{\"title\":\"second\"}\n"});
  Fails(r, "VALIDATION_ERROR", "");
  EXPECT_NE(r.err.find("created WEB-1 (entry \\\"one\\\"), then: POST /projects/"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quarn
