// Listing tasks page by page while the next pages are already on their way, several at once:
// the pages are still visited in order, and a failure on either side ends the listing at once
// with the first error in page order, without waiting for the answers still under way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "client/client.hpp"
#include "client/scripted_server_test_support.hpp"
#include "client/task_page.hpp"

namespace quarn::client {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Far longer than any step of a test takes; only reached when the code under test is wrong.
constexpr auto kPatience = std::chrono::seconds(60);

std::string pageOf(int page, int totalPages, std::string_view items = "") {
  std::string body = R"({"items":[)";
  body += items.empty() ? fmt::format(R"({{"id":{0},"title":"t{0}"}})", page) : items;
  body += fmt::format(R"(],"page":{},"total_pages":{}}})", page, totalPages);
  return body;
}

// Something the test and the server's handlers wait for.
class Flag {
 public:
  void Set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] { return set_; });
  }
  bool IsSet() {
    std::lock_guard lock(mu_);
    return set_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

class TaskPagesTest : public ::testing::Test {
 protected:
  TaskPagesTest() {
    // Room for every connection a listing opens and one more, so that no request waits for
    // a worker.
    srv.http().new_task_queue = [] { return new httplib::ThreadPool(2 * maxPagesInFlight); };
  }
  // Serves pages 1 to totalPages: page held waits for the test to release it before it is
  // answered, and bad is answered with badBody.
  void serve(int totalPages, int held, int bad = 0, std::string badBody = "") {
    srv.http().Get(
        "/api/v2/projects/1/tasks", [=, this](const httplib::Request& req, httplib::Response& res) {
          int page = std::stoi(req.get_param_value("page"));
          if (page == held) {
            asked.Set();
            release.Wait();
            answered.Set();
          }
          note(page);
          res.set_content(page == bad ? badBody : pageOf(page, totalPages), "application/json");
        });
    srv.Start();
  }
  // A page the server answered (or is about to).
  void note(int page) {
    std::lock_guard lock(mu);
    pagesServed.push_back(page);
  }
  // How often the server answered each page, by page number.
  std::map<int, int> served() {
    std::lock_guard lock(mu);
    std::map<int, int> times;
    for (int page : pagesServed) ++times[page];
    return times;
  }

  base::Context ctx = base::Context::Background();
  Flag asked, release, answered;
  std::mutex mu;
  std::vector<int> pagesServed;
  testing::ScriptedServer srv;
  // Lets a held answer go before the server stops, whatever the test did.
  struct Releaser {
    Flag& release;
    ~Releaser() { release.Set(); }
  } releaser{release};
};

TEST_F(TaskPagesTest, TheNextPageTravelsWhileThePageBeforeIsVisited) {
  serve(3, 2);
  Client c(srv.BaseURL(), "");
  std::vector<int64_t> seen;
  bool overlapped = false;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage& page) -> Status {
    seen.push_back(page.Tasks[page.Items[0]].ID);
    if (seen.size() == 1) {
      // Page 2 is asked for before page 1's visit ends.
      overlapped = asked.Wait();
      release.Set();
    }
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(srv.Seen().size(), 3u) << "no page after the last";
}

TEST_F(TaskPagesTest, AVisitFailureEndsTheListingWithoutWaitingForThePageUnderWay) {
  serve(5, 2);
  Client c(srv.BaseURL(), "");
  int visits = 0;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage&) -> Status {
    ++visits;
    EXPECT_TRUE(asked.Wait());
    return output::Fail(output::Error("stop here"));
  });
  EXPECT_FALSE(answered.IsSet()) << "the listing waited for the page it no longer needed";
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "stop here");
  EXPECT_EQ(visits, 1);
  // The pages after it travelled side by side with it; it is the one not answered.
  EXPECT_FALSE(served().contains(2));
}

TEST_F(TaskPagesTest, ADecodeFailureIsTheListingsErrorWhateverIsUnderWay) {
  // Page 2 counts as a page (one item, more to come) but its item does not decode; page 3
  // may already be under way when that is found.
  serve(5, 3, 2, pageOf(2, 5, R"({"id":2,"title":5})"));
  Client c(srv.BaseURL(), "");
  int visits = 0;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage&) -> Status {
    ++visits;
    return {};
  });
  EXPECT_FALSE(answered.IsSet());
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("decode GET /projects/1/tasks: "));
  EXPECT_THAT(st.error().message(), HasSubstr("title"));
  EXPECT_EQ(visits, 1);
}

TEST_F(TaskPagesTest, ATransportFailureAfterGoodPagesIsTheListingsError) {
  srv.http().Get("/api/v2/projects/1/tasks",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   int page = std::stoi(req.get_param_value("page"));
                   note(page);
                   if (page == 3) {
                     res.status = 502;
                     return;
                   }
                   res.set_content(pageOf(page, 5), "application/json");
                 });
  srv.Start();
  Client c(srv.BaseURL(), "");
  int visits = 0;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage&) -> Status {
    ++visits;
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "GET /projects/1/tasks: 502 Bad Gateway");
  EXPECT_EQ(visits, 2);
  // Three tries of the failed page; the pages after it were asked for beside it, once each,
  // and none after the last.
  EXPECT_EQ(served(), (std::map<int, int>{{1, 1}, {2, 1}, {3, 3}, {4, 1}, {5, 1}}));
}

// Once the first page tells how many there are, the next ones are asked for side by side: the
// server holds each of pages 2 to 9 until all eight are held at once, which only a listing with
// that many in flight lets happen. The visits still come in page order.
TEST_F(TaskPagesTest, ThePagesAfterTheFirstTravelSideBySide) {
  constexpr int kPages = 12;
  std::condition_variable cv;
  int held = 0;
  std::vector<bool> together;
  srv.http().Get("/api/v2/projects/1/tasks", [&](const httplib::Request& req,
                                                 httplib::Response& res) {
    int page = std::stoi(req.get_param_value("page"));
    if (page >= 2 && page < 2 + maxPagesInFlight) {
      std::unique_lock lock(mu);
      ++held;
      cv.notify_all();
      together.push_back(cv.wait_for(lock, kPatience, [&] { return held == maxPagesInFlight; }));
    }
    res.set_content(pageOf(page, kPages), "application/json");
  });
  srv.Start();
  Client c(srv.BaseURL(), "");
  std::vector<int64_t> seen;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage& page) -> Status {
    seen.push_back(page.Tasks[page.Items[0]].ID);
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  std::vector<int64_t> inOrder(kPages);
  std::iota(inOrder.begin(), inOrder.end(), 1);
  EXPECT_EQ(seen, inOrder);
  EXPECT_EQ(together, std::vector<bool>(maxPagesInFlight, true));
  EXPECT_EQ(srv.Seen().size(), static_cast<size_t>(kPages)) << "each page once, none after";
}

// Given page 2 answered only after page 5, the visits still come in page order.
TEST_F(TaskPagesTest, PagesAreVisitedInOrderWhateverOrderTheyArriveIn) {
  Flag lastServed;
  srv.http().Get("/api/v2/projects/1/tasks",
                 [&](const httplib::Request& req, httplib::Response& res) {
                   int page = std::stoi(req.get_param_value("page"));
                   if (page == 2) {
                     EXPECT_TRUE(lastServed.Wait());
                   }
                   res.set_content(pageOf(page, 5), "application/json");
                   if (page == 5) lastServed.Set();
                 });
  srv.Start();
  Client c(srv.BaseURL(), "");
  std::vector<int64_t> seen;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage& page) -> Status {
    seen.push_back(page.Tasks[page.Items[0]].ID);
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// Given a page that fails for good while a page after it is held by the server, the listing
// ends with that page's failure at once: the held request is cancelled, not waited for.
TEST_F(TaskPagesTest, AFailedPageEndsTheListingWhileTheNextIsStillOnItsWay) {
  srv.http().Get("/api/v2/projects/1/tasks",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   int page = std::stoi(req.get_param_value("page"));
                   if (page == 2) {
                     // Not a failure that passes: it is not tried again.
                     res.status = 500;
                     return;
                   }
                   if (page == 3) {
                     asked.Set();
                     release.Wait();
                     answered.Set();
                   }
                   res.set_content(pageOf(page, 5), "application/json");
                 });
  srv.Start();
  Client c(srv.BaseURL(), "");
  int visits = 0;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage&) -> Status {
    ++visits;
    return {};
  });
  EXPECT_FALSE(answered.IsSet()) << "the listing waited for a page after the failed one";
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("GET /projects/1/tasks: 500"));
  EXPECT_EQ(visits, 1);
}

// Given an empty page in the middle of the reported pages, the listing ends there as the
// sequential loop would: the pages after it that were already asked for change nothing.
TEST_F(TaskPagesTest, PagesPastAnEmptyPageAreDiscarded) {
  srv.http().Get(
      "/api/v2/projects/1/tasks", [](const httplib::Request& req, httplib::Response& res) {
        int page = std::stoi(req.get_param_value("page"));
        res.set_content(page == 3 ? R"({"items":[],"total_pages":10})" : pageOf(page, 10),
                        "application/json");
      });
  srv.Start();
  Client c(srv.BaseURL(), "");
  std::vector<int64_t> seen;
  int visits = 0;
  auto st = c.EachTaskPage(ctx, 1, nullptr, [&](const TaskPage& page) -> Status {
    ++visits;
    for (uint32_t i : page.Items) seen.push_back(page.Tasks[i].ID);
    return {};
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(visits, 3) << "the empty page is the last visited";
}

TEST_F(TaskPagesTest, AListingThatWantsNoMoreAsksForNothingAhead) {
  serve(5, 0);
  Client c(srv.BaseURL(), "");
  int64_t wanted = 2;  // each page holds one item
  int visits = 0;
  auto st = c.EachTaskPage(
      ctx, 1, nullptr,
      [&](const TaskPage&) -> Status {
        ++visits;
        --wanted;
        return wanted == 0 ? output::Fail(output::Error("enough")) : Status{};
      },
      [&] { return wanted; });
  ASSERT_FALSE(st);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(srv.Seen().size(), 2u);
}

// Pages that each hold one null item and claim more to come would keep a listing going for
// some 400 s before the item limit ends it: the page and time bounds (20,000 pages, ten
// request time limits; lower here) end it first, and say which one did.
TEST(ListingBoundsTest, AListingEndsAfterItsPagesOrTimeLimits) {
  testing::ScriptedServer srv;
  std::atomic<int> delayMs{0};
  srv.http().Get("/api/v2/projects/1/tasks", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    res.set_content(R"({"items":[null],"total_pages":2147483647})", "application/json");
  });
  srv.http().Get("/api/v2/labels", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    res.set_content(R"({"items":[{"id":1,"title":"x"}],"total_pages":2147483647})",
                    "application/json");
  });
  srv.Start();
  Client c(srv.BaseURL(), "");
  EXPECT_EQ(c.Limits.Pages, 20'000);
  c.Limits.Pages = 30;
  auto st = c.EachTaskPage(base::Context::Background(), 1, nullptr,
                           [](const TaskPage&) { return Status{}; });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "GET /projects/1/tasks: listing stopped: the server reported more than 30 pages");
  EXPECT_EQ(srv.Seen().size(), 30u);
  auto labels = c.ListLabels(base::Context::Background(), "");
  ASSERT_FALSE(labels);
  EXPECT_EQ(labels.error().message(),
            "GET /labels: listing stopped: the server reported more than 30 pages");
  c.Limits.Pages = 20'000;

  // Ten time limits of 300 ms, pages of 100 ms: the listing ends after some 30 of them, in
  // the paging of tasks and in every other listing. Each page has room to spare within its
  // own limit, even while eight travel at once to a sanitized build on a busy machine.
  c.Timeout = std::chrono::milliseconds(300);
  delayMs = 100;
  const std::string tookLonger = "listing stopped: it took longer than 3s (10 request time limits)";
  st = c.EachTaskPage(base::Context::Background(), 1, nullptr,
                      [](const TaskPage&) { return Status{}; });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), StartsWith("GET /projects/1/tasks: " + tookLonger));
  EXPECT_TRUE(st.error().Has(output::Code::Unknown));
  labels = c.ListLabels(base::Context::Background(), "");
  ASSERT_FALSE(labels);
  EXPECT_THAT(labels.error().message(), StartsWith("GET /labels: " + tookLonger));
}

}  // namespace
}  // namespace quarn::client
