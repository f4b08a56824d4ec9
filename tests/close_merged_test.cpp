// `close-merged` end to end in a real git repository: the tasks that landed commits name on
// "Refs:" trailer lines are completed, once, and everything else is left alone.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/command_checks.hpp"
#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::Fails;
using testsupport::Ok;
using testsupport::Titles;

class CloseMergedTest : public testsupport::RepoFixture {
 protected:
  void git(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/git", "-c", "user.email=t@example.com", "-c",
                               "user.name=t", "-c", "commit.gpgsign=false"});
    testsupport::RunOrFail(args, repo);
  }
  void commit(const std::string& message) { git({"commit", "-q", "--allow-empty", "-m", message}); }
  std::string rev(const std::string& name) {
    testsupport::RunOptions options;
    options.cwd = repo;
    auto r = testsupport::Run("/usr/bin/git", {"rev-parse", "--short", name}, options);
    return r.out.substr(0, r.out.find('\n'));
  }
  bool completed(int64_t id) {
    return server.Data().FindTask(id)->done && server.Data().TaskBucket(id, view) == doneBucket;
  }
  std::vector<std::string> comments(int64_t id) {
    std::vector<std::string> out;
    for (const auto& c : server.Data().Comments(id)) out.push_back(c.comment);
    return out;
  }
  // The task numbers looked up since the last ClearRequests, in order ("index = N" filters).
  std::vector<std::string> lookups() {
    std::vector<std::string> out;
    const std::string tasks = "/api/v2/projects/" + std::to_string(project) + "/tasks";
    for (const auto& req : server.Requests()) {
      std::string filter = req.Param("filter");
      if (req.method == "GET" && req.path == tasks && filter.starts_with("index = ")) {
        out.push_back(filter.substr(8));
      }
    }
    return out;
  }
  // .quarn.yml as written by an init against a project without an identifier.
  void dropIdentifier() {
    std::string text = testsupport::ReadFile(repo + "/.quarn.yml");
    const std::string line = "project_identifier: WEB\n";
    ASSERT_NE(text.find(line), std::string::npos);
    text.erase(text.find(line), line.size());
    std::ofstream(repo + "/.quarn.yml") << text;
  }
};

TEST_F(CloseMergedTest, AMergeCompletesEveryTaskItsCommitsReferenceOnce) {
  int64_t one = addTask("one", inReview);
  int64_t two = addTask("two", inProgress);
  int64_t three = addTask("three", todo);
  int64_t scrappedTask = addTask("scrapped", scrapped, true);
  int64_t untouched = addTask("not referenced", inReview);
  commit("start");
  git({"checkout", "-q", "-b", "feature"});
  commit("Fix <login> & logout\n\nRefs: WEB-1");
  const std::string fix = rev("HEAD");
  commit("Tidy\n\nBody mentions Refs: WEB-5 only in prose.\n\nrefs: #2,  3\nREFS: WEB-1 WEB-4");
  const std::string tidy = rev("HEAD");
  commit("Other project\n\nRefs: OTHER-9, WEB-99");
  const std::string other = rev("HEAD");
  git({"checkout", "-q", "main"});
  commit("meanwhile on main");
  git({"merge", "-q", "--no-ff", "-m", "Merge feature", "feature"});

  auto r = quarn({"close-merged"});
  EXPECT_EQ(r.status, 0) << r.err;
  json tasks = json::parse(r.out);
  EXPECT_EQ(Titles(tasks), (std::vector<std::string>{"one", "two", "three"}));
  for (const auto& t : tasks) {
    EXPECT_EQ(t["done"], true);
    EXPECT_TRUE(t.contains("url"));
  }
  EXPECT_TRUE(completed(one) && completed(two) && completed(three));
  EXPECT_EQ(comments(one), std::vector<std::string>{"<p>Completed by commit <code>" + fix +
                                                    "</code>: Fix &lt;login&gt; &amp; logout</p>"});
  EXPECT_EQ(comments(two),
            std::vector<std::string>{"<p>Completed by commit <code>" + tidy + "</code>: Tidy</p>"});
  EXPECT_TRUE(comments(scrappedTask).empty());
  EXPECT_EQ(server.Data().TaskBucket(scrappedTask, view), scrapped);
  EXPECT_EQ(server.Data().TaskBucket(untouched, view), inReview);
  EXPECT_EQ(r.err,
            "warning: commit " + other +
                ": task \"OTHER-9\" has identifier \"OTHER\", but this repo's .quarn.yml uses "
                "\"WEB\"\n"
                "warning: commit " +
                other + ": task WEB-99 not found in project " + std::to_string(project) + "\n");

  // Running it again is harmless.
  server.ClearRequests();
  auto again = quarn({"close-merged"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "[]\n");
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_EQ(comments(one).size(), 1u);
}

// Commit messages name tasks of other trackers too ("Refs: LINUX-37"). Given such references,
// with this project's identifier configured or with none, no task should be looked up or
// completed for them, and each should be one warning line.
TEST_F(CloseMergedTest, OtherTrackersReferencesCompleteNothing) {
  for (int i = 1; i <= 38; ++i) addTask("task " + std::to_string(i), inReview);
  const std::string sep = ", but this repo's .quarn.yml ";
  const std::string none =
      sep + "has no project_identifier — refer to this project's tasks as #NN or NN";
  struct Case {
    bool identifier;
    std::string refs;
    std::vector<std::string> completed;  // titles
    std::vector<std::string> lookedUp;   // task numbers
    std::vector<std::string> warnings;   // after "warning: commit HASH: "
  };
  const Case cases[] = {
      {true,
       "LINUX-37, GH-38 web-1",
       {"task 1"},
       {"1"},
       {"task \"LINUX-37\" has identifier \"LINUX\"" + sep + "uses \"WEB\"",
        "task \"GH-38\" has identifier \"GH\"" + sep + "uses \"WEB\""}},
      {false,
       "LINUX-37, GH-38 #2 3 WEB-4",
       {"task 2", "task 3"},
       {"2", "3"},
       {"task \"LINUX-37\" has identifier \"LINUX\"" + none,
        "task \"GH-38\" has identifier \"GH\"" + none,
        "task \"WEB-4\" has identifier \"WEB\"" + none}},
  };
  for (const auto& c : cases) {
    if (!c.identifier) dropIdentifier();
    commit("Work\n\nRefs: " + c.refs);
    const std::string hash = rev("HEAD");
    server.ClearRequests();
    auto r = quarn({"close-merged"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Titles(json::parse(r.out)), c.completed) << c.refs;
    EXPECT_EQ(lookups(), c.lookedUp) << c.refs;
    std::string warnings;
    for (const auto& w : c.warnings) warnings += "warning: commit " + hash + ": " + w + "\n";
    EXPECT_EQ(r.err, warnings);
  }
  EXPECT_FALSE(completed(4) || completed(37) || completed(38));
}

// Given a commit that repeats references thousands of times, in any of their forms, each task
// should be looked up once and each bad word warned about once.
TEST_F(CloseMergedTest, RepeatedReferencesAreLookedUpOnce) {
  int64_t one = addTask("one", inReview);
  std::string refs;
  for (int i = 0; i < 3000; ++i) refs += "1 ";
  for (int i = 0; i < 3; ++i) refs += "#1 WEB-1 web-1 OTHER-9 99 ";
  commit("Many\n\nRefs: " + refs);
  const std::string hash = rev("HEAD");
  server.ClearRequests();
  auto r = quarn({"close-merged"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Titles(json::parse(r.out)), std::vector<std::string>{"one"});
  EXPECT_TRUE(completed(one));
  EXPECT_EQ(lookups(), (std::vector<std::string>{"1", "99"}));
  EXPECT_EQ(r.err, "warning: commit " + hash +
                       ": task \"OTHER-9\" has identifier \"OTHER\", but this repo's .quarn.yml "
                       "uses \"WEB\"\n"
                       "warning: commit " +
                       hash + ": task WEB-99 not found in project " + std::to_string(project) +
                       "\n");
}

// Given commits that reference more distinct tasks than one run follows, the first 1000 should
// be looked up, in the order first referenced, and one line should say how many were left.
TEST_F(CloseMergedTest, OneRunFollowsAtMostAThousandTasks) {
  int64_t first = addTask("first", inReview);
  std::string refs;
  for (int i = 1; i <= 1003; ++i) refs += "#" + std::to_string(i) + " ";
  commit("start");
  commit("Huge\n\nRefs: " + refs);
  commit("Again\n\nRefs: 1002 WEB-1003 1");
  server.ClearRequests();
  auto r = quarn({"close-merged", "--dry-run", "HEAD~2..HEAD"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Titles(json::parse(r.out)), std::vector<std::string>{"first"});
  EXPECT_FALSE(completed(first));
  std::vector<std::string> want;
  for (int i = 1; i <= 1000; ++i) want.push_back(std::to_string(i));
  EXPECT_EQ(lookups(), want);
  EXPECT_TRUE(
      r.err.ends_with("\nwarning: 3 more task references not followed: one run follows "
                      "at most 1000 — run close-merged again over a smaller range\n"))
      << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
}

TEST_F(CloseMergedTest, DryRunAndExplicitRangesAndARootCommit) {
  int64_t one = addTask("one", inReview);
  int64_t two = addTask("two", inReview);
  commit("first\n\nRefs: WEB-1");
  // HEAD without a parent: the whole history.
  server.ClearRequests();
  EXPECT_EQ(Titles(Ok(quarn({"close-merged", "--dry-run"}))), std::vector<std::string>{"one"});
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
  EXPECT_FALSE(completed(one));

  const std::string base = rev("HEAD");
  commit("second\n\nRefs: WEB-2");
  commit("third, nothing referenced");
  // The default range is the last commit alone.
  EXPECT_EQ(Ok(quarn({"close-merged"})), json::array());
  EXPECT_EQ(Titles(Ok(quarn({"close-merged", base + "..HEAD"}))), std::vector<std::string>{"two"});
  EXPECT_TRUE(completed(two));
  EXPECT_FALSE(completed(one));
}

TEST_F(CloseMergedTest, BadRangesFailBeforeAnyChange) {
  addTask("one", inReview);
  commit("first\n\nRefs: WEB-1");
  Fails(quarn({"close-merged", "--output=/tmp/x"}), "UNKNOWN", "unknown flag: --output");
  Fails(quarn({"close-merged", "--", "--output=/tmp/x"}), "VALIDATION_ERROR",
        "invalid revision range \"--output=/tmp/x\"");
  Fails(quarn({"close-merged", "nosuchbranch..HEAD"}), "VALIDATION_ERROR");
  Fails(quarn({"close-merged", "a", "b"}), "UNKNOWN", "accepts at most 1 arg(s), received 2");
  for (const auto& req : server.Requests()) EXPECT_EQ(req.method, "GET") << req.path;
}

}  // namespace
}  // namespace quarn
