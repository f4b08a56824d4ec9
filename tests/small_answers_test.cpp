// Small answers for an agent's context, end to end: `show --comments`, `--fields` on show
// and list, and `list --limit`, which stops fetching once it has enough.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testsupport::Fails;
using testsupport::Ok;
using testsupport::Titles;

class SmallAnswersTest : public testsupport::RepoFixture {
 protected:
  // Counts the unfiltered requests for the project's task listing since the last ClearRequests. A
  // request to the same path that carries a filter is left out, so it does not blur a count of
  // pages.
  size_t taskPageRequests() {
    size_t n = 0;
    for (const auto& r : server.Requests()) {
      n += r.path == "/api/v2/projects/" + std::to_string(project) + "/tasks" &&
           r.Param("filter").empty();
    }
    return n;
  }
  // ordered_json keeps the members in the order of the text, which is what the tests compare;
  // plain json would sort them by name.
  std::vector<std::string> keys(const std::string& objectText) {
    std::vector<std::string> out;
    const ordered_json object = ordered_json::parse(objectText);
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  }
};

TEST_F(SmallAnswersTest, ShowCommentsAddsThemOldestFirstAndNothingElseChanges) {
  int64_t id = addTask("task");
  // Kept as raw text while the task has no comments, so the last check can compare the output byte
  // for byte.
  std::string plain = quarn({"show", "WEB-1"}).out;
  json none = Ok(quarn({"show", "WEB-1", "--comments"}));
  EXPECT_EQ(none["comments"], json::array());
  none.erase("comments");
  EXPECT_EQ(none, json::parse(plain));

  devserver::Time t0 = server.Data().Now();
  int64_t carol =
      server.Data().AddUser({.username = "carol", .name = "Carol", .email = "c@example.com"});
  // Stored first but dated 60 seconds after t0: an answer in the order of storing would put it
  // before the comment dated t0 and fail.
  server.Data().AddComment({.task_id = id,
                            .author_id = carol,
                            .comment = "<p>later</p>",
                            .created = t0 + std::chrono::seconds(60)});
  server.Data().AddComment(
      {.task_id = id, .author_id = human, .comment = "<p>first</p>", .created = t0});
  // These 50 and the two above make 52, so an answer cut off after one page fails the size check.
  for (int i = 0; i < 50; ++i) {  // past the first page of 50
    server.Data().AddComment({.task_id = id,
                              .author_id = human,
                              .comment = "<p>n" + std::to_string(i) + "</p>",
                              .created = t0 + std::chrono::seconds(120 + i)});
  }
  auto r = quarn({"show", "WEB-1", "--comments"});
  json t = Ok(r);
  ASSERT_EQ(t["comments"].size(), 52u);
  EXPECT_EQ(t["comments"][0]["comment"], "<p>first</p>");
  EXPECT_EQ(t["comments"][1]["comment"], "<p>later</p>");
  // The whole object is compared, so the email that carol was given above must not appear in it.
  EXPECT_EQ(t["comments"][1]["author"],
            (json{{"id", carol}, {"username", "carol"}, {"name", "Carol"}}));
  EXPECT_EQ(keys(ordered_json::parse(r.out)["comments"][0].dump()),
            (std::vector<std::string>{"id", "comment", "author", "created", "updated"}));
  EXPECT_EQ(keys(r.out).back(), "comments");
  EXPECT_EQ(quarn({"show", "WEB-1"}).out, plain) << "without the flag the output is as before";
}

TEST_F(SmallAnswersTest, FieldsPickMembersInTheGivenOrderWithTheComputedStatus) {
  // The bucket belongs to the same view, but the .quarn.yml written in SetUp does not list it.
  int64_t odd = server.Data().AddBucket({.view_id = view, .title = "Parking"});
  addTask("in review", inReview);
  addTask("parked", odd);
  // Repeated --fields add up in the order given: status, title, id, labels. No task here has
  // labels, so that member drops out.
  auto r = quarn({"list", "--fields", "status,title", "--fields", "id,labels"});
  json tasks = Ok(r);
  ASSERT_EQ(tasks.size(), 2u);
  auto lines = ordered_json::parse(r.out);
  EXPECT_EQ(keys(lines[0].dump()), (std::vector<std::string>{"status", "title", "id"}))
      << "an empty member is left out as in the full task";
  EXPECT_EQ(tasks[0]["status"], "in-review");
  EXPECT_EQ(keys(lines[1].dump()), (std::vector<std::string>{"title", "id"}))
      << "a bucket that is none of the five has no status";

  auto shown = quarn({"show", "WEB-1", "--fields", "url,index,status", "--comments"});
  // Three fields and the comments make four. Only the count is checked here, because parsing into
  // plain json has lost the order; the next check reads the order from the raw text.
  EXPECT_EQ(keys(Ok(shown).dump()).size(), 4u);
  EXPECT_EQ(keys(shown.out), (std::vector<std::string>{"url", "index", "status", "comments"}));

  // Cleared here so that the empty record at the end shows a bad field is refused before a request
  // is sent.
  server.ClearRequests();
  for (auto cmd : {"list", "show"}) {
    std::vector<std::string> args{cmd};
    if (std::string(cmd) == "show") args.push_back("WEB-1");
    args.insert(args.end(), {"--fields", "title,bogus"});
    auto bad = quarn(args);
    Fails(bad, "VALIDATION_ERROR");
    // The search runs over the raw envelope, where the quotes inside the message are still
    // escaped, hence the backslashes.
    EXPECT_NE(bad.err.find("unknown field \\\"bogus\\\" (expected one of: id, title, description, "
                           "done, done_at, priority, project_id, index, identifier, position, "
                           "created, updated, bucket_id, buckets, assignees, labels, "
                           "related_tasks, start_date, due_date, end_date, percent_done, url, "
                           "status)"),
              std::string::npos)
        << bad.err;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SmallAnswersTest, LimitStopsFetchingPagesOnceItHasEnough) {
  for (int i = 1; i <= 120; ++i) addTask("t" + std::to_string(i), i == 70 ? todo : inReview);
  server.ClearRequests();
  EXPECT_EQ(Titles(Ok(quarn({"list", "--limit", "2"}))), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(taskPageRequests(), 1u);

  server.ClearRequests();
  EXPECT_EQ(Titles(Ok(quarn({"list", "--status", "todo", "--limit=1"}))),
            (std::vector<std::string>{"t70"}));
  EXPECT_EQ(taskPageRequests(), 2u);

  server.ClearRequests();
  // A limit above the total is no error: it reads all three pages and prints what there is.
  EXPECT_EQ(Ok(quarn({"list", "--limit", "500"})).size(), 120u);
  EXPECT_EQ(taskPageRequests(), 3u);
  EXPECT_EQ(Ok(quarn({"list", "--limit", "3", "--fields", "index"})),
            (json{{{"index", 1}}, {{"index", 2}}, {{"index", 3}}}));

  server.ClearRequests();
  // 1.5 is not cut down to 1, and an empty value is not taken as "no limit"; each is refused with
  // the text as it was given.
  for (std::string bad : {"0", "-1", "abc", "1.5", ""}) {
    Fails(quarn({"list", "--limit", bad}), "VALIDATION_ERROR",
          "--limit must be a positive integer, got \"" + bad + "\"");
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The next page is received while the one before is read, but never one that the tasks
// already on their way could make unnecessary.
TEST_F(SmallAnswersTest, LimitAsksForNoPageBeyondTheOneThatFillsIt) {
  for (int i = 1; i <= 200; ++i) addTask("t" + std::to_string(i), i % 2 == 0 ? todo : inReview);
  struct Case {
    std::vector<std::string> args;
    size_t tasks;
    size_t pageRequests;
  };
  const std::vector<Case> cases{
      {{"--limit", "50"}, 50, 1},
      {{"--limit", "51"}, 51, 2},
      {{"--limit", "100"}, 100, 2},
      {{"--limit", "151"}, 151, 4},
      {{"--limit", "1000"}, 200, 4},
      {{"--status", "todo", "--limit", "25"}, 25, 1},
      {{"--status", "todo", "--limit", "26"}, 26, 2},
      {{"--status", "todo", "--limit", "60"}, 60, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    server.ClearRequests();
    EXPECT_EQ(Ok(quarn(args)).size(), c.tasks) << c.args[c.args.size() - 1];
    EXPECT_EQ(taskPageRequests(), c.pageRequests) << c.args[c.args.size() - 1];
  }
}

}  // namespace
}  // namespace quarn
