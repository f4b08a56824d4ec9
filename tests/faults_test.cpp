// A misbehaving server: every fault ends in one envelope line with the right code, exit 1,
// nothing on standard output, and no local file changed or half-written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/repo_fixture.hpp"

namespace quarn {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FaultsTest : public testsupport::RepoFixture {
 protected:
  // Files under the repository and the home directory with their contents.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& dir : {repo, home}) {
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().string().find("/.git/") == std::string::npos) {
          files[e.path().string()] = testsupport::ReadFile(e.path().string());
        }
      }
    }
    return files;
  }
  void expectFailure(const std::vector<std::string>& args, const std::string& code,
                     const std::string& fragment, testsupport::RunOptions options = {}) {
    auto before = snapshot();
    auto r = quarn(args, options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    json envelope = json::parse(r.err);
    EXPECT_EQ(envelope["code"], code) << r.err;
    EXPECT_NE(envelope["error"].get<std::string>().find(fragment), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
  }
  void fault(devserver::Fault f) {
    server.ClearFaults();
    if (f.path.empty()) f.path = "/api/v2/projects/*/tasks";
    server.AddFault(std::move(f));
  }
};

TEST_F(FaultsTest, ErrorStatusesAndBrokenBodies) {
  addTask("t");
  fault({.status = 503, .body = "<html>down</html>"});
  expectFailure({"list"}, "UNKNOWN", ": 503 <html>down</html>");
  fault(
      {.status = 429, .body = "{\"message\":\"slow down\"}", .headers = {{"Retry-After", "120"}}});
  expectFailure({"list"}, "RATE_LIMITED", "slow down (retry-after 2m0s)");
  fault({.status = 200, .body = "{\"items\":[{\"id\":1,"});
  expectFailure({"list"}, "UNKNOWN", "decode GET /projects/");
}

TEST_F(FaultsTest, SlowClosedAndDroppedConnections) {
  writeConfig("http_timeout: 300ms\n");
  fault({.delay = std::chrono::milliseconds(3000)});
  expectFailure({"list"}, "UNKNOWN", "GET /projects/");
  fault({.close_connection = true});
  expectFailure({"list"}, "UNKNOWN", "GET /projects/");
  fault({.path = "/api/v2/**", .close_connection = true});
  expectFailure({"show", "1"}, "UNKNOWN", "GET /projects/");
}

TEST_F(FaultsTest, AConnectionResetInTheMiddleOfTheBodyFails) {
  for (int i = 0; i < 40; ++i) addTask("task " + std::to_string(i));
  // The head and part of the body arrive; reading the rest fails.
  fault({.reset_after_bytes = 3000});
  expectFailure({"list"}, "UNKNOWN", "read response: ");
}

TEST_F(FaultsTest, BodiesOverTheCapFailAndNothingOfThemIsPrinted) {
  std::string huge = "{\"items\":[\"" + std::string(40 << 20, 'x') + "\"]}";
  fault({.status = 200, .body = huge});
  expectFailure({"list"}, "UNKNOWN", "read response: body larger than 32 MiB");
  // The raw request prints bodies as they come, but never the first part of a longer one.
  fault({.path = "/api/v2/projects", .status = 200, .body = huge});
  expectFailure({"api", "GET", "/projects"}, "UNKNOWN", "body larger than 32 MiB");
}

// Pages travel side by side while the ones before are decoded: a failure on any page still
// ends the listing with that page's error and nothing printed, and no page after the last
// reported one is asked for.
TEST_F(FaultsTest, AFailureOnAnyPageFailsTheWholeListing) {
  for (int i = 0; i < 120; ++i) addTask("task " + std::to_string(i));  // three pages
  const std::string badItem = R"({"items":[{"id":1,"title":5}],"total_pages":3})";
  struct Case {
    devserver::Fault fault;
    std::string fragment;
    // The most requests (0: not counted): the pages after the failed one may or may not be
    // under way by the time it fails; none past the total the first page gave is asked for.
    size_t pageRequests;
  };
  const std::vector<Case> cases{
      {{.times = 1, .skip = 1, .status = 500}, "injected failure", 3},
      // A closed connection is tried again, by quarn and by libcurl on a reused connection.
      {{.skip = 1, .close_connection = true}, "GET /projects/", 0},
      // An answer cut short is tried again: three tries of the second or third page fail.
      {{.times = 3, .skip = 2, .reset_after_bytes = 3000}, "read response: ", 5},
      {{.times = 1, .status = 200, .body = badItem}, "decode GET /projects/", 3},
      {{.times = 1, .skip = 1, .status = 200, .body = badItem}, "decode GET /projects/", 3},
  };
  for (const auto& c : cases) {
    fault(c.fault);
    server.ClearRequests();
    expectFailure({"list"}, "UNKNOWN", c.fragment);
    if (c.pageRequests != 0) {
      EXPECT_LE(server.Requests().size(), c.pageRequests) << c.fragment;
    }
  }
}

// A server that claims ever more pages cannot keep a listing going: a page without items
// ends it, and so do a million items, 256 MiB of bodies or ten request time limits in all
// (and 20,000 pages, which the client's own tests show). Each limit is a test of its own,
// so that the slow ones run side by side.
TEST_F(FaultsTest, EndlessPagingStopsAtAnEmptyPage) {
  addTask("t");
  fault({.status = 200, .body = R"({"items":[],"total_pages":2147483647})"});
  server.ClearRequests();
  auto r = quarn({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(FaultsTest, EndlessPagingStopsAtAMillionItems) {
  addTask("t");
  // 100,000 tasks a page, as many as one answer may hold: the eleventh page passes a million.
  std::string many = R"({"total_pages":2147483647,"items":[)";
  for (int i = 0; i < 100'000; ++i) many += i == 0 ? "{}" : ",{}";
  many += "]}";
  fault({.status = 200, .body = many});
  server.ClearRequests();
  // A million records take a while to decode in a sanitized build.
  const testsupport::RunOptions patient{.timeoutSeconds = 300};
  expectFailure({"list"}, "UNKNOWN", "listing stopped: the server sent more than 1000000 items",
                patient);
  // The pages are counted in page order; those on their way beyond the eleventh (at most eleven
  // more: eight in flight, three received) are cancelled or dropped.
  EXPECT_GE(server.Requests().size(), 11u);
  EXPECT_LE(server.Requests().size(), 22u);
  // A task reference is looked up through the same paging.
  expectFailure({"show", "1"}, "UNKNOWN", "listing stopped", patient);
}

TEST_F(FaultsTest, EndlessPagingStopsAt256MiB) {
  addTask("t");
  const testsupport::RunOptions patient{.timeoutSeconds = 300};
  // One task a page, 30 MiB of text beside it: the ninth page passes 256 MiB.
  std::string heavy = R"({"total_pages":2147483647,"items":[{"id":1}],"padding":")" +
                      std::string(30 << 20, 'x') + "\"}";
  fault({.status = 200, .body = heavy});
  server.ClearRequests();
  expectFailure({"list"}, "UNKNOWN", "listing stopped: the server sent more than 256 MiB", patient);
  EXPECT_GE(server.Requests().size(), 9u);
  EXPECT_LE(server.Requests().size(), 20u);
}

TEST_F(FaultsTest, EndlessPagingStopsAfterTenRequestTimeLimits) {
  addTask("t");
  // Slow pages: the listing ends after ten request time limits, however many pages are left.
  // Eight pages at a time share the machine: a page of 150 ms gets more than twice that.
  writeConfig("http_timeout: 400ms\n");
  fault({.delay = std::chrono::milliseconds(150),
         .status = 200,
         .body = R"({"items":[null],"total_pages":2147483647})"});
  server.ClearRequests();
  expectFailure({"list"}, "UNKNOWN",
                "listing stopped: it took longer than 4s (10 request time limits)");
  // Eight pages in flight at a time: some 4 s / 150 ms rounds of them.
  EXPECT_LE(server.Requests().size(), 8u * 28);
}

// Every element of an answer becomes a record of hundreds of bytes, whatever few bytes it
// took on the wire: one answer may hold 100,000 of them and one listing a million, counted
// before the records are built, so no answer within the body cap makes quarn use gigabytes.
TEST_F(FaultsTest, AnswersOfTooManyElementsAreRefused) {
  addTask("t");
  auto repeated = [](std::string head, std::string_view element, size_t n, std::string_view tail) {
    head.reserve(head.size() + n * (element.size() + 1) + tail.size());
    for (size_t i = 0; i < n; ++i) {
      if (i != 0) head += ',';
      head += element;
    }
    return head + std::string(tail);
  };
  const std::string tooMany = "the answer holds more than 100000 elements";
  // A million related tasks in 3 MB, for list and, through the generic decoder, for show.
  const std::string related =
      repeated(R"({"id":1,"index":1,"related_tasks":{"blocking":[)", "{}", 1'000'000, "]}}");
  fault({.status = 200, .body = R"({"items":[)" + related + "]}"});
  server.ClearRequests();
  expectFailure({"list"}, "UNKNOWN", tooMany);
  EXPECT_EQ(server.Requests().size(), 1u);
  server.ClearFaults();
  server.AddFault({.path = "/api/v2/tasks/*", .status = 200, .body = related});
  expectFailure({"show", "1"}, "UNKNOWN", tooMany);
  // Ten million empty items in 30 MB: refused when the page is outlined, before any record.
  fault({.status = 200, .body = repeated(R"({"items":[)", "{}", 10'000'000, "]}")});
  expectFailure({"list"}, "UNKNOWN", tooMany);
  // Pages within the limit still add up: 100,000 elements each (a task, a kind of relation and
  // its tasks), the eleventh passes a million.
  fault({.status = 200,
         .body = repeated(R"({"total_pages":2147483647,"items":[{"id":1,"related_tasks":{"a":[)",
                          "null", 99'998, "]}}]}")});
  server.ClearRequests();
  expectFailure({"list"}, "UNKNOWN", "listing stopped: the server sent more than 1000000 elements");
  // Counted as the pages are decoded, while the next few are already on their way.
  EXPECT_GE(server.Requests().size(), 11u);
  EXPECT_LE(server.Requests().size(), 22u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARN_SANITIZER_SHADOW 1
#endif
#endif

// Memory that runs out ends the command with its envelope, never with an abort. The address
// space is capped with prlimit, which the shadow memory of AddressSanitizer and
// ThreadSanitizer cannot live with.
TEST_F(FaultsTest, RunningOutOfMemoryEndsWithTheEnvelope) {
#ifdef QUARN_SANITIZER_SHADOW
  GTEST_SKIP() << "the sanitizer reserves more address space than the cap allows";
#else
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  addTask("t");
  // 30 MiB of text that quarn holds more than once while it reads and decodes it.
  fault({.status = 200,
         .body = R"({"items":[{"id":1,"title":")" + std::string(30 << 20, 'x') + "\"}]}"});
  auto r = testsupport::Run(
      "/usr/bin/prlimit", {"--as=" + std::to_string(200 << 20), testsupport::QuarnBinary(), "list"},
      asBot());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  json envelope = json::parse(r.err);
  EXPECT_EQ(envelope["code"], "UNKNOWN");
  EXPECT_TRUE(envelope["error"].get<std::string>().ends_with("out of memory")) << r.err;
#endif
}

// Nesting is refused before anything is built from it, in pages and in every other answer.
TEST_F(FaultsTest, DeeplyNestedAnswersAreRefused) {
  addTask("t");
  fault({.status = 200, .body = R"({"items":[{"x":)" + std::string(1 << 20, '[')});
  expectFailure({"list"}, "UNKNOWN", "nested deeper than 512 levels");
  server.ClearFaults();
  server.AddFault({.path = "/api/v2/tasks/*", .status = 200, .body = std::string(32 << 20, '[')});
  expectFailure({"show", "1"}, "UNKNOWN", "nested deeper than 512 levels");
}

// Control characters a terminal acts on never leave quarn raw: DEL and the C1 controls
// (U+009B is a one-byte CSI, U+009D starts an OSC) are written as escapes.
TEST_F(FaultsTest, ControlCharactersInTaskTextAreEscapedInTheOutput) {
  addTask(
      "a\x7f b\xC2\x9B"
      "2J c\xC2\x9D"
      "0;x\xC2\x9C d");
  auto r = quarn({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"("title":"a\u007f b\u009b2J c\u009d0;x\u009c d")"), std::string::npos)
      << r.out;
  for (char c : r.out) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b != 0x7F && b != 0xC2) << "raw control byte in " << r.out;
  }
  EXPECT_EQ(json::parse(r.out)[0]["title"],
            "a\x7f b\xC2\x9B"
            "2J c\xC2\x9D"
            "0;x\xC2\x9C d");
}

TEST_F(FaultsTest, CrossOriginRedirectCarriesNoToken) {
  devserver::Server other;
  ASSERT_TRUE(other.Start());
  fault({.status = 302, .headers = {{"Location", other.BaseURL() + "/api/v2/projects/1/tasks"}}});
  auto r = quarn({"list"});
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(other.Requests().empty()) << "the redirect was followed";
  for (const auto& req : other.Requests()) {
    EXPECT_EQ(req.Header("Authorization"), "") << "the token went to another origin";
  }
  EXPECT_EQ(r.out.find(botToken), std::string::npos);
  EXPECT_EQ(r.err.find(botToken), std::string::npos);
}

}  // namespace
}  // namespace quarn
