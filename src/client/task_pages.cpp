// The listing of a project's tasks page by page. One thread receives the pages over the
// client's connection, one request after another, while the caller's thread decodes and visits
// the page before: the transfer of a page overlaps the decoding of the previous one. The
// receiving thread reads just enough of each page (its item count and total pages, not its
// items) to know whether another page follows, so it asks for exactly the pages a loop of
// request, decode, visit would ask for.
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/json_depth.hpp"
#include "client/client.hpp"
#include "client/paging.hpp"
#include "client/task_page.hpp"

namespace quarn::client {

namespace {

// Pages received and not yet taken for decoding. Receiving and decoding a page take about
// as long as each other, but not page for page: a few in hand let either side run on while
// the other takes longer over one, at the cost of a body in memory each.
constexpr size_t kPagesAhead = 3;

// A page as the receiving thread hands it over.
struct Received {
  // Absent: the listing fails here with failure, without decoding the page (the request
  // failed, or the page is over a limit of the listing).
  std::optional<std::string> body;
  // With a body: the listing fails at this page, with the decoding failure if the body does
  // not decode, else with this.
  std::optional<output::Error> failure;
  size_t items = 0;
  bool last = false;  // no page follows
};

// What the two threads share; every member is read and written under mu.
struct Channel {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Received> ready;      // in page order
  std::vector<std::string> spare;  // bodies visited, whose buffers the next answers fill
  int64_t unvisitedPages = 0;      // handed over and not yet visited
  int64_t unvisitedItems = 0;      // the items of those pages
  int64_t wanted = -1;             // items the caller can still use; negative: no bound
  bool stop = false;               // the visiting ended: no further request
};

class PageReceiver {
 public:
  PageReceiver(Client& c, std::string_view path, const TaskListOptions& base, Channel& ch)
      : client_(c), path_(path), base_(base), ch_(ch), budget_(c) {}

  void Run(const base::Context& ctx) {
    try {
      const base::Context bound = budget_.Bound(ctx);
      for (int n = 1;; ++n) {
        std::string spare;
        if (!mayAskFor(spare)) return;
        if (auto st = budget_.MayAsk(n); !st) {
          Received over;
          over.failure = output::Wrapf(std::move(st.error()), fmt::format("GET {}", path_));
          over.last = true;
          hand(std::move(over));
          return;
        }
        Received got = receive(ctx, bound, n, std::move(spare));
        bool last = got.last;
        hand(std::move(got));
        if (last) return;
      }
    } catch (const std::exception& e) {
      // Out of memory, most likely; the listing fails, no thread is left behind.
      Received failed;
      const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
      failed.failure = output::Errorf("GET {}: {}", path_, memory ? "out of memory" : e.what());
      failed.last = true;
      hand(std::move(failed));
    }
  }

 private:
  // Waits until the next page may be asked for: there is room for it, and the caller may
  // still need it (it visited every page so far, or they cannot hold what it wants).
  bool mayAskFor(std::string& spare) {
    std::unique_lock lock(ch_.mu);
    ch_.changed.wait(lock, [&] {
      return ch_.stop ||
             (ch_.ready.size() < kPagesAhead &&
              (ch_.unvisitedPages == 0 || ch_.wanted < 0 || ch_.unvisitedItems < ch_.wanted));
    });
    if (ch_.stop) return false;
    if (!ch_.spare.empty()) {
      spare = std::move(ch_.spare.back());
      ch_.spare.pop_back();
    }
    return true;
  }

  Received receive(const base::Context& ctx, const base::Context& bound, int n, std::string spare) {
    Received got;
    got.last = true;
    TaskListOptions o = base_;
    o.Page = n;
    Query query = values(&o);
    auto body = client_.GetBody(bound, path_, &query, std::move(spare));
    if (!body) {
      got.failure = budget_.Failed(std::move(body.error()), ctx, bound, path_);
      return got;
    }
    // An answer without a body reads as an empty page.
    PageOutline outline;
    if (!body->empty()) {
      auto read = outliner_.Outline(*body);
      if (!read) {
        // A page over the element limit is refused before it is decoded.
        const bool over = read.error().Is(base::ErrTooManyElements);
        got.failure = Client::DecodeFailure("GET", path_, std::move(read.error()));
        if (!over) got.body = std::move(*body);
        return got;
      }
      outline = *read;
    }
    got.items = outline.Items;
    if (auto st = budget_.Add(outline.Items, body->size()); !st) {
      // Refused without being decoded: the page is more than the listing may hold.
      got.failure = output::Wrapf(std::move(st.error()), fmt::format("GET {}", path_));
      return got;
    }
    got.last = !morePages(n, outline.Items, outline.TotalPages);
    got.body = std::move(*body);
    return got;
  }

  void hand(Received got) {
    {
      std::lock_guard lock(ch_.mu);
      ++ch_.unvisitedPages;
      ch_.unvisitedItems += static_cast<int64_t>(got.items);
      ch_.ready.push_back(std::move(got));
    }
    ch_.changed.notify_all();
  }

  Client& client_;
  std::string_view path_;
  const TaskListOptions& base_;
  Channel& ch_;
  TaskPageDecoder outliner_;
  ListBudget budget_;
};

// The receiver on a thread of its own for the lifetime of this object: its end, however the
// visiting ends, stops the receiving, cancels a request still under way and joins the thread.
class ReceivingThread {
 public:
  // Throws std::system_error when no thread can be started.
  ReceivingThread(PageReceiver& receiver, const base::Context& ctx, Channel& ch)
      : ctx_(ctx.WithCancel()), ch_(ch), thread_([&receiver, this] { receiver.Run(ctx_); }) {}
  ~ReceivingThread() {
    {
      std::lock_guard lock(ch_.mu);
      ch_.stop = true;
    }
    ch_.changed.notify_all();
    ctx_.Cancel();
    thread_.join();
  }
  ReceivingThread(const ReceivingThread&) = delete;
  ReceivingThread& operator=(const ReceivingThread&) = delete;

 private:
  const base::Context ctx_;
  Channel& ch_;
  std::thread thread_;
};

// Decodes and visits the pages in order until the last one or the first failure.
Status visitPages(const ListLimits& limits, Channel& ch, std::string_view path,
                  const std::function<Status(const TaskPage&)>& visit,
                  const std::function<int64_t()>& wanted) {
  TaskPageDecoder decoder;
  TaskPage page;
  ListBudget listed(limits, base::Duration::zero());  // counts the elements the pages hold
  for (;;) {
    Received got;
    {
      std::unique_lock lock(ch.mu);
      ch.changed.wait(lock, [&] { return !ch.ready.empty(); });
      got = std::move(ch.ready.front());
      ch.ready.pop_front();
    }
    ch.changed.notify_all();
    if (!got.body) return output::Fail(std::move(*got.failure));
    page.Clear();
    if (!got.body->empty()) {
      if (auto st = decoder.Decode(*got.body, page); !st) {
        return output::Fail(Client::DecodeFailure("GET", path, std::move(st.error())));
      }
    }
    if (got.failure) return output::Fail(std::move(*got.failure));
    if (auto st = listed.AddElements(page.Elements); !st) {
      return output::Fail(output::Wrapf(std::move(st.error()), fmt::format("GET {}", path)));
    }
    if (auto st = visit(page); !st) return st;
    int64_t still = wanted ? wanted() : -1;
    {
      std::lock_guard lock(ch.mu);
      --ch.unvisitedPages;
      ch.unvisitedItems -= static_cast<int64_t>(got.items);
      ch.wanted = still;
      // The rows of the page point into the body; it is free once they were visited.
      ch.spare.push_back(std::move(*got.body));
    }
    ch.changed.notify_all();
    if (got.last) return {};
  }
}

}  // namespace

Status Client::EachTaskPage(const base::Context& ctx, int64_t projectID,
                            const TaskListOptions* opts,
                            const std::function<Status(const TaskPage&)>& visit,
                            const std::function<int64_t()>& wanted) {
  TaskListOptions base = opts != nullptr ? *opts : TaskListOptions{};
  if (base.PerPage <= 0) base.PerPage = defaultPerPage;
  // The loop owns the page number; a page the caller asked for is ignored.
  const std::string path = fmt::format("/projects/{}/tasks", projectID);

  Channel ch;
  ch.wanted = wanted ? wanted() : -1;
  // The connection's handles are made here, before the other thread uses them.
  (void)transport();
  PageReceiver receiver(*this, path, base, ch);
  std::optional<ReceivingThread> receiving;
  try {
    receiving.emplace(receiver, ctx, ch);
  } catch (const std::system_error& e) {
    return output::Fail(output::Errorf("GET {}: start a thread: {}", path, e.what()));
  }
  Status result = visitPages(Limits, ch, path, visit, wanted);
  receiving.reset();
  return result;
}

}  // namespace quarn::client
