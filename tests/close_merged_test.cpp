// `close-merged` end to end in a real git repository: the tasks that landed commits name on
// "Refs:" trailer lines are completed, once, and everything else is left alone.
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
