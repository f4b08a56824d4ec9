// update, api and prime end to end against the development server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
using testsupport::RunOptions;
using testsupport::RunResult;

// Checks update by the exact sequence of calls it makes and the task it leaves on the server, api
// by the request it sends and how it reports the answer, and prime by the text it prints. The api
// and prime fixtures derive from the update one and so share its seeding helper and call list.
// Tests that compare whole sequences clear the request log after seeding, then run one command.
// Injected faults stand in for server answers in the status tests, and the prime tests also run
// with the server untrusted or stopped.
class UpdateTest : public testsupport::RepoFixture {
 protected:
  // The method and path of every request after the index lookup.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) {
      // The lookup that turns WEB-1 into an id filters by index, which tells it apart from the
      // calls a test is about.
      if (r.Param("filter").starts_with("index")) continue;
      out.push_back(r.method + " " + r.path);
    }
    return out;
  }
  int64_t taskWithDescription(const std::string& description) {
    devserver::Task t{.project_id = project, .title = "t", .description = description};
    t.buckets[view] = todo;
    return server.Data().AddTask(t);
  }
};

TEST_F(UpdateTest, NoFlagsFetchesOnceAndChangesNothing) {
  int64_t id = taskWithDescription("<p>a</p>");
  server.ClearRequests();
  json t = ok(quarn({"update", "WEB-1"}));
  EXPECT_EQ(t["id"], id);
  // With nothing to change, the one fetched task is also what gets printed: no PATCH is sent and
  // no second GET follows.
  EXPECT_EQ(calls(), std::vector<std::string>{"GET /api/v2/tasks/" + std::to_string(id)});
}

TEST_F(UpdateTest, CommentThenPatchThenMoveInThatOrder) {
  int64_t id = taskWithDescription("");
  std::string task = "/api/v2/tasks/" + std::to_string(id);
  server.ClearRequests();
  json t = ok(quarn({"u", "WEB-1", "--comment", "<p>note</p>", "-s", "in-review"}));
  // The writes go out one after another, and the closing GET comes after the last of them, so the
  // printed task already shows the comment, the flag and the new bucket.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"GET " + task, "POST " + task + "/comments", "PATCH " + task,
                                      "PUT /api/v2/projects/" + std::to_string(project) +
                                          "/views/" + std::to_string(view) + "/buckets/" +
                                          std::to_string(inReview) + "/tasks",
                                      "GET " + task}));
  auto requests = server.Requests();
  for (const auto& r : requests) {
    if (r.method == "PATCH") {
      // A merge patch changes just the keys it holds. Moving to in-review sends done as false even
      // though this task is already open, and leaves title and description out so they stay as
      // they are.
      EXPECT_EQ(json::parse(r.body), json::parse(R"({"done":false})"));
      EXPECT_EQ(r.Header("Content-Type"), "application/merge-patch+json");
    }
  }
  EXPECT_EQ(server.Data().Comments(id).at(0).comment, "<p>note</p>");
  EXPECT_EQ(server.Data().TaskBucket(id, view), inReview);
}

TEST_F(UpdateTest, CommentOnlySendsNoPatchAndNoSecondFetch) {
  int64_t id = taskWithDescription("");
  server.ClearRequests();
  ok(quarn({"update", "1", "-c", "hi"}));
  std::string task = "/api/v2/tasks/" + std::to_string(id);
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET " + task, "POST " + task + "/comments"}));
}

TEST_F(UpdateTest, PriorityZeroAndEmptyDescriptionAreSent) {
  taskWithDescription("<p>old</p>");
  server.ClearRequests();
  json t = ok(quarn({"update", "1", "--priority", "0", "--description", ""}));
  for (const auto& r : server.Requests()) {
    if (r.method == "PATCH") {
      // Whether a flag was given decides what is sent, not its value, so a priority of 0 must not
      // be mistaken for no priority.
      EXPECT_EQ(json::parse(r.body), json::parse(R"({"description":"","priority":0})"));
    }
  }
  EXPECT_FALSE(t.contains("description"));
}

TEST_F(UpdateTest, DescriptionEditsCompose) {
  struct Case {
    std::string existing;
    std::vector<std::string> flags;
    std::string want;  // the new description, or the error message
    bool fails = false;
  };
  // The edits run in a fixed order: replace first, then append. "ab" without its "a" is "b", and
  // appending "c" gives "b\nc". Append puts one newline between the parts and adds none if the old
  // text already ends in one. A full --description wins over an append. The old text must occur
  // exactly once: "a" in "aa" matches twice and is refused, as is "z", which is not found.
  const Case cases[] = {
      {"<p>a</p>", {"--description-append", "<p>b</p>"}, "<p>a</p>\n<p>b</p>"},
      {"", {"--description-append", "<p>b</p>"}, "<p>b</p>"},
      {"<p>a</p>\n", {"--description-append", "<p>b</p>"}, "<p>a</p>\n<p>b</p>"},
      {"x", {"--description", "X", "--description-append", "Y"}, "X"},
      {R"(<li data-checked="false"><p>step 1</p></li>)",
       {"--description-replace-old", R"(data-checked="false"><p>step 1</p>)",
        "--description-replace-new", R"(data-checked="true"><p>step 1</p>)"},
       R"(<li data-checked="true"><p>step 1</p></li>)"},
      {"ab", {"--description-replace-old", "a", "--description-append", "c"}, "b\nc"},
      {"aa",
       {"--description-replace-old", "a"},
       "--description-replace-old matched 2 times — make it unique",
       true},
      {"aa",
       {"--description-replace-old", "z"},
       "--description-replace-old not found in description",
       true},
      {"aa",
       {"--description-replace-new", "z"},
       "--description-replace-new requires --description-replace-old",
       true},
  };
  for (const auto& c : cases) {
    // Each case gets a task of its own, so edits do not build on one another. Its index is read
    // back from the server because it grows with each turn.
    int64_t id = taskWithDescription(c.existing);
    std::vector<std::string> args{"update",
                                  "#" + std::to_string(server.Data().FindTask(id)->index)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = quarn(args);
    if (c.fails) {
      fails(r, "VALIDATION_ERROR", c.want);
      EXPECT_EQ(server.Data().FindTask(id)->description, c.existing);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(server.Data().FindTask(id)->description, c.want);
    }
  }
}

TEST_F(UpdateTest, ScrapNeedsAReasonWhichBecomesAComment) {
  int64_t id = taskWithDescription("");
  fails(quarn({"update", "1", "-s", "scrapped", "--reason", "  "}), "VALIDATION_ERROR",
        "--reason is required when --status scrapped");
  // A reason made of blanks counts as missing, and it is refused before the comment is posted, so
  // no trace of the attempt remains.
  EXPECT_TRUE(server.Data().Comments(id).empty());
  json t = ok(quarn({"update", "1", "-s", "scrapped", "--reason", "  obsolete  "}));
  EXPECT_EQ(t["done"], true);
  EXPECT_EQ(server.Data().Comments(id).at(0).comment, "<strong>Scrapped:</strong> obsolete");
  EXPECT_EQ(server.Data().TaskBucket(id, view), scrapped);
  json reopened = ok(quarn({"update", "1", "-s", "todo"}));
  EXPECT_EQ(reopened["done"], false);
  EXPECT_EQ(server.Data().TaskBucket(id, view), todo);
}

TEST_F(UpdateTest, IfUnchangedSinceGuardsTheUpdate) {
  taskWithDescription("");
  json t = ok(quarn({"show", "1"}));
  std::string updated = t["updated"];
  ok(quarn({"update", "1", "-t", "same instant", "--if-unchanged-since", updated}));
  std::string after = ok(quarn({"show", "1"}))["updated"];
  // Moves the server's clock on, so that the next change gets a later time than the one in after.
  // Within the same second the two could be equal, and an equal time passes the guard, as the
  // first update shows.
  server.Data().Advance(std::chrono::seconds(5));
  ok(quarn({"update", "1", "-t", "later"}));
  auto r = quarn({"update", "1", "-t", "stale", "--if-unchanged-since", after});
  fails(r, "CONFLICT", "");
  EXPECT_NE(r.err.find("task WEB-1 changed at "), std::string::npos) << r.err;
  EXPECT_EQ(server.Data().FindTask(1)->title, "later");
  fails(quarn({"update", "1", "--if-unchanged-since", "yesterday"}), "VALIDATION_ERROR", "");
}

TEST_F(UpdateTest, LabelsAreAddedAndRemovedByNormalisedTitle) {
  int64_t id = taskWithDescription("");
  ok(quarn({"update", "1", "--label-add", "docs,ui"}));
  // Names to remove go through the same prefixing as names to add, so ui finds quarn:ui. One the
  // task does not carry is skipped without an error.
  json t = ok(quarn({"update", "1", "--label-remove", "ui", "--label-remove", "missing"}));
  ASSERT_EQ(t["labels"].size(), 1u);
  EXPECT_EQ(t["labels"][0]["title"], "quarn:docs");
  // docs is still there from the first run, so two labels mean that x was added and not taken off
  // again.
  json both = ok(quarn({"update", "1", "--label-add", "x", "--label-remove", "x"}));
  EXPECT_EQ(both["labels"].size(), 2u) << "labels added in the same run stay";
  fails(quarn({"update", "1", "--label-add", " "}), "VALIDATION_ERROR", "label must not be empty");
  (void)id;
}

// Adds nothing of its own; it gives the api tests their own suite name while keeping the seeding
// helper.
class APITest : public UpdateTest {};

TEST_F(APITest, SendsMethodPathQueryAndBodyAsTyped) {
  int64_t id = taskWithDescription("");
  // The method may be in lower case and the path may lack its leading slash. A query splits at its
  // first equals sign, so a=b=c is the key a with the value b=c, sent as a=b%3Dc.
  auto r = quarn({"api", "get", "tasks/" + std::to_string(id), "--query", "a=b=c", "--query",
                  "expand=buckets"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.back() == '}') << "the body is written without a newline";
  auto req = server.Requests().back();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/api/v2/tasks/" + std::to_string(id));
  EXPECT_EQ(req.query, "a=b%3Dc&expand=buckets");
  EXPECT_EQ(req.Header("Content-Type"), "");

  RunOptions in;
  in.stdinData = R"({"comment":"from stdin"})";
  auto posted = quarn({"api", "POST", "/tasks/" + std::to_string(id) + "/comments", "--data-file",
                       "-", "--data", "ignored"},
                      in);
  EXPECT_EQ(posted.status, 0) << posted.err;
  // The dash reads standard input, and a body from --data-file wins over one given with --data.
  EXPECT_EQ(server.Requests().back().body, R"({"comment":"from stdin"})");
  EXPECT_EQ(server.Requests().back().Header("Content-Type"), "application/json");
}

// A body comes from a regular file or standard input, and never more than 32 MiB of it:
// devices, FIFOs and endless streams are refused before anything is sent, without waiting.
TEST_F(APITest, BodiesFromFilesAreBoundedAndNeverWaitedFor) {
  std::string big = home + "/big.json";
  // The limit is 32 times 2^20, or 33554432 bytes, and this file is one byte longer. The temporary
  // stream is closed at the end of the statement, so the file is complete before quarn reads it.
  std::ofstream(big) << std::string((size_t{32} << 20) + 1, 'x');
  std::string fifo = home + "/body.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string tooLarge = ": larger than 32 MiB, the most quarn sends";
  std::string notRegular =
      ": not a regular file — give a file, or `-` and pipe the body to standard input";
  struct Case {
    std::string file;
    std::string stdinData;
    std::string message;
  };
  const Case cases[] = {
      {big, "", "--data-file \"" + big + "\"" + tooLarge},
      {"-", std::string((size_t{32} << 20) + 1, '{'), "--data-file \"-\"" + tooLarge},
      {"/dev/zero", "", "--data-file \"/dev/zero\"" + notRegular},
      {fifo, "", "--data-file \"" + fifo + "\"" + notRegular},
      {home, "", "--data-file \"" + home + "\"" + notRegular},
  };
  for (const auto& c : cases) {
    server.ClearRequests();
    RunOptions options;
    options.stdinData = c.stdinData;
    options.timeoutSeconds = 30;  // a run that waits forever is killed, and fails
    fails(quarn({"api", "POST", "/tasks/1/comments", "--data-file", c.file}, options),
          "VALIDATION_ERROR", c.message);
    for (const auto& r : server.Requests()) EXPECT_NE(r.method, "POST") << c.file;
  }
}

// TLS set-up opens the certificate file with calls no time limit interrupts; a FIFO named
// there fails the request at once instead of stalling it for good.
TEST_F(APITest, ACertificateFileThatIsAFIFOFailsTheRequestInsteadOfStallingIt) {
  // A listener that completes connections and never answers: TLS set-up reads the
  // certificate file before it waits for a byte from the server.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, which lets the kernel pick a free one at bind; getsockname then reads it
  // back for the URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // No accept call is needed: the kernel completes connections on its own and queues them up to
  // the backlog.
  ASSERT_EQ(listen(listener, 16), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string origin = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::string config = testsupport::ReadFile(repo + "/.quarn.yml");
  // The config says where to connect and QUARN_SERVER, set below, makes that address trusted. Both
  // must name the new origin, or the run would not get as far as TLS.
  config.replace(config.find(server.BaseURL()), server.BaseURL().size(), origin);
  std::ofstream(repo + "/.quarn.yml") << config;
  std::string fifo = home + "/ca.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  RunOptions options;
  options.env["SSL_CERT_FILE"] = fifo;
  options.env["QUARN_SERVER"] = origin;
  options.timeoutSeconds = 30;  // a run that waits forever is killed, and fails
  auto r = quarn({"api", "GET", "/projects"}, options);
  // Closed ahead of the assertions below, which leave the test early when they fail.
  close(listener);
  ASSERT_EQ(r.status, 1) << r.err;
  std::string message = json::parse(r.err)["error"];
  EXPECT_NE(message.find("SSL_CERT_FILE \"" + fifo +
                         "\": not a regular file — TLS set-up would wait on it"),
            std::string::npos)
      << message;
}

TEST_F(APITest, BadQueriesFailBeforeAnyRequest) {
  // foo has no equals sign, and the second query packs two values into one with a comma, unlike
  // the accepted expand=buckets.
  for (auto q : std::vector<std::string>{"foo", "expand=a,b"}) {
    server.ClearRequests();
    auto r = quarn({"api", "GET", "/projects", "--query", q});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json::parse(r.err)["code"], "VALIDATION_ERROR");
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(APITest, FailedStatusesMapToCodesWithTheRawBody) {
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string code;
    std::string message;
  };
  std::string big(600, 'x');
  // A body of nothing but blanks drops the colon and all after it. A Retry-After header is added
  // at the end. The 600 character body is cut to its first 512 and marked as truncated. 418 ends
  // up as VALIDATION_ERROR, while 500 and 502 give UNKNOWN.
  const Case cases[] = {
      {404,
       R"({"message":"Not Found"})",
       {},
       "NOT_FOUND",
       R"(HTTP 404 GET /tasks/9: {"message":"Not Found"})"},
      {500, "  \n", {}, "UNKNOWN", "HTTP 500 GET /tasks/9"},
      {429,
       "slow down",
       {{"Retry-After", "30"}},
       "RATE_LIMITED",
       "HTTP 429 GET /tasks/9: slow down (retry-after 30s)"},
      {418, "teapot", {}, "VALIDATION_ERROR", "HTTP 418 GET /tasks/9: teapot"},
      {403, "no", {}, "AUTH_ERROR", "HTTP 403 GET /tasks/9: no"},
      {409, "taken", {}, "CONFLICT", "HTTP 409 GET /tasks/9: taken"},
      {502, big, {}, "UNKNOWN", "HTTP 502 GET /tasks/9: " + big.substr(0, 512) + "…(truncated)"},
  };
  for (const auto& c : cases) {
    // Faults stay until cleared, and they share one method and path, so an old one could answer
    // for the next case.
    server.ClearFaults();
    devserver::Fault f;
    f.method = "GET";
    f.path = "/api/v2/tasks/9";
    f.status = c.status;
    f.body = c.body;
    f.headers = c.headers;
    server.AddFault(f);
    // The query is sent but left out of the error message, which shows the path as typed, without
    // the /api/v2 prefix the fault has to match.
    auto r = quarn({"api", "GET", "/tasks/9", "--query", "x=1"});
    fails(r, c.code, c.message);
  }
  server.ClearFaults();
  devserver::Fault plain;
  plain.method = "GET";
  plain.path = "/api/v2/tasks/9";
  plain.status = 200;
  plain.body = "not json at all";
  server.AddFault(plain);
  auto r = quarn({"api", "GET", "/tasks/9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "not json at all");
}

class PrimeTest : public UpdateTest {};

TEST_F(PrimeTest, OutsideARepositoryPrimeIsSilent) {
  RunOptions outside;
  outside.cwd = home;
  // In this same directory list fails with NOT_CONFIGURED, but prime must exit with 0 and print
  // nothing on either stream.
  auto r = quarn({"prime"}, outside);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(PrimeTest, RendersTheProjectAndIsStable) {
  server.Data().SetNow(std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000)));
  auto r = quarn({"prime"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\"title\": \"Web\",\n  \"identifier\": \"WEB\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("quarn claim WEB-1"), std::string::npos);
  EXPECT_NE(r.out.find("https://kolvano.example.com/tasks/123"), std::string::npos);
  EXPECT_EQ(quarn({"prime"}).out, r.out);
}

TEST_F(PrimeTest, UntrustedServerGetsTheParagraphAndNoRequest) {
  RunOptions untrusted;
  untrusted.env["QUARN_SERVER"] = std::nullopt;
  // Lack of trust is an AUTH_ERROR for list. For prime it becomes a paragraph in the prompt, with
  // a placeholder where the project title cannot be fetched.
  auto r = quarn({"prime"}, untrusted);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("quarn has not been told to trust " + server.BaseURL()), std::string::npos);
  EXPECT_NE(r.out.find("\"title\": \"(unknown)\""), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PrimeTest, UnreachableServerStillGivesTheWholePrompt) {
  // Read while the server still runs. Naming the address in QUARN_SERVER keeps it trusted, so the
  // dead port is the one thing in the way and the trust paragraph must not appear.
  int port = server.Port();
  server.Stop();
  RunOptions env;
  env.env["QUARN_SERVER"] = "http://127.0.0.1:" + std::to_string(port);
  auto r = quarn({"prime"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"title\": \"(unknown)\""), std::string::npos);
  EXPECT_EQ(r.out.find("has not been told to trust"), std::string::npos);
  EXPECT_NE(r.out.find("where the humans you work with can see it."), std::string::npos);
}

// The whole prompt for a fixed configuration, so its text cannot drift unnoticed. Set
// QUARN_UPDATE_GOLDEN=1 to rewrite the file after an intended change.
TEST_F(PrimeTest, MatchesTheGoldenPrompt) {
  std::string config =
      "server: https://kolvano.example.com\nproject_id: 5\nproject_identifier: PROJ\n"
      "view_id: 7\nbuckets:\n    todo: 11\n    in_progress: 12\n    in_review: 13\n"
      "    done: 14\n    scrapped: 15\nbot:\n    username: bot-web\n    user_id: 9\n"
      "frontend_url: https://kolvano.example.com\n";
  // Replaces the fixture's config, so that the ids and addresses in the prompt do not depend on
  // the server this test happens to start.
  std::ofstream(repo + "/.quarn.yml") << config;
  RunOptions untrusted;  // no request is sent: the example server is not trusted
  untrusted.env["QUARN_SERVER"] = std::nullopt;
  auto r = quarn({"prime"}, untrusted);
  ASSERT_EQ(r.status, 0) << r.err;
  // QUARN_SOURCE_DIR has to be set and point at the root of the source tree.
  std::string golden = std::string(std::getenv("QUARN_SOURCE_DIR")) + "/tests/golden/prime.md";
  // The stream is temporary and closes at the end of the statement, so when the variable is set
  // the comparison below reads the text just written and passes.
  if (std::getenv("QUARN_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << r.out;
  EXPECT_EQ(r.out, testsupport::ReadFile(golden));
}

}  // namespace
}  // namespace quarn
