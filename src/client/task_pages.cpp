// The listing of a project's tasks page by page. The first page is received on the caller's
// thread and tells how many pages there are; then a few threads (maxPagesInFlight) ask for the
// following pages side by side over the client's connections, while the caller's thread
// decodes and visits the pages in order. Each receiving thread reads just enough of a page
// (its item count and total pages, not its items) to know where the listing ends, so no page
// is asked for past an empty page or the reported total once that page is in; one asked for
// before is discarded unread. Whatever order the answers come in, the pages are visited, and
// the listing's limits counted, in page order: the outcome is that of a loop of request,
// decode, visit.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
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

// Pages received and waiting for their visit, beyond those in flight: receiving and decoding a
// page take about as long as each other, but not page for page, so a few in hand let either
// side run on while the other takes longer over one, at the cost of a body in memory each.
constexpr int kPagesAhead = 3;

// A page as it arrived.
struct Arrived {
  // Absent: the listing fails here with failure, without decoding the page (the request
  // failed, or the page holds more elements than one answer may).
  std::optional<std::string> body;
  // With a body: the listing fails at this page, with the decoding failure if the body does
  // not decode, else with this.
  std::optional<output::Error> failure;
  bool outlined = false;  // items and totalPages were read
  size_t items = 0;
  int totalPages = 0;

  // Whether the listing ends with this page, if it gets there.
  bool Ends(int page) const {
    return !body || failure || !outlined || !morePages(page, items, totalPages);
  }
};

// What the threads of one listing share; every member is read and written under mu.
struct Channel {
  std::mutex mu;
  std::condition_variable changed;
  std::map<int, Arrived> arrived;  // received and not yet visited, by page number
  std::vector<std::string> spare;  // bodies visited, whose buffers the next answers fill
  int nextToAsk = 2;
  int visiting = 1;          // the page being visited, or next to be
  int inFlight = 0;          // asked for and not yet arrived
  int pageLimit = 0;         // ListLimits::Pages
  int askUpTo = 1;           // the highest total_pages an answer reported (within the page limit)
  int endsBy = INT_MAX;      // an arrived page with which the listing ends, the lowest
  int64_t pendingItems = 0;  // items of the arrived pages not yet visited
  int64_t perPage = 1;       // what a page in flight is taken to hold: the first page's items
  int64_t wanted = -1;       // items the caller can still use; negative: no bound
  bool stop = false;         // the visiting ended: no further request

  // Whether page nextToAsk may be asked for now: the listing may reach it, there is room for
  // it, and the caller may still need it (no page is pending, or the pending pages cannot
  // hold what it wants).
  bool mayAsk() const {
    const int pending = inFlight + static_cast<int>(arrived.size());
    return nextToAsk <= askUpTo && nextToAsk < endsBy &&
           nextToAsk < visiting + maxPagesInFlight + kPagesAhead && inFlight < maxPagesInFlight &&
           (pending == 0 || wanted < 0 || pendingItems + inFlight * perPage < wanted);
  }

  // Records a page that arrived (called under mu).
  void add(int page, Arrived got) {
    if (got.Ends(page)) {
      endsBy = std::min(endsBy, page);
    } else {
      askUpTo = std::max(askUpTo, std::min(got.totalPages, pageLimit));
    }
    pendingItems += static_cast<int64_t>(got.items);
    arrived.emplace(page, std::move(got));
  }
};

// A page decoder shared by threads, one outline at a time; made on first use.
class Outliner {
 public:
  output::Result<PageOutline> Outline(const std::string& body) {
    std::lock_guard lock(mu_);
    if (!decoder_) decoder_ = std::make_unique<TaskPageDecoder>();
    return decoder_->Outline(body);
  }

 private:
  std::mutex mu_;
  std::unique_ptr<TaskPageDecoder> decoder_;
};

// How long the visit waits for a page before more pages are asked for side by side: far
// longer than a page takes on loopback, far shorter than a network's round trip.
constexpr std::chrono::milliseconds kLatePage{3};

// Receives one page: the request, then its outline.
class PageFetcher {
 public:
  PageFetcher(Client& c, std::string_view path, const TaskListOptions& base,
              const ListBudget& budget, const base::Context& ctx)
      : client_(c),
        path_(path),
        base_(base),
        budget_(budget),
        ctx_(ctx),
        bound_(budget.Bound(ctx)) {}

  // Outlines the body with the receiving threads' one decoder: an outline takes a few
  // microseconds, and each decoder holds memory in proportion to a page.
  Arrived Fetch(int n, std::string spare, Outliner& outliner) const {
    Arrived got;
    TaskListOptions o = base_;
    o.Page = n;
    Query query = values(&o);
    auto body = client_.GetBody(bound_, path_, &query, std::move(spare));
    if (!body) {
      got.failure = budget_.Failed(std::move(body.error()), ctx_, bound_, path_);
      return got;
    }
    // An answer without a body reads as an empty page.
    if (!body->empty()) {
      auto read = outliner.Outline(*body);
      if (!read) {
        // A page over the element limit is refused before it is decoded.
        const bool over = read.error().Is(base::ErrTooManyElements);
        got.failure = Client::DecodeFailure("GET", path_, std::move(read.error()));
        if (!over) got.body = std::move(*body);
        return got;
      }
      got.items = read->Items;
      got.totalPages = read->TotalPages;
    }
    got.outlined = true;
    got.body = std::move(*body);
    return got;
  }

  // The same, failing with a plain error where memory runs out.
  Arrived FetchOrFail(int n, std::string spare, Outliner& outliner) const {
    try {
      return Fetch(n, std::move(spare), outliner);
    } catch (const std::exception& e) {
      Arrived failed;
      const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
      failed.failure = output::Errorf("GET {}: {}", path_, memory ? "out of memory" : e.what());
      return failed;
    }
  }

 private:
  Client& client_;
  std::string_view path_;
  const TaskListOptions& base_;
  const ListBudget& budget_;
  const base::Context& ctx_;
  const base::Context bound_;
};

// The threads that ask for pages 2 and on, for the lifetime of this object: its end, however
// the visiting ends, stops the asking, cancels the requests still under way and joins them.
class Receivers {
 public:
  Receivers(Client& c, std::string_view path, const TaskListOptions& base, const ListBudget& budget,
            const base::Context& ctx, Outliner& outliner, Channel& ch)
      : cancel_(ctx.WithCancel()),
        fetcher_(c, path, base, budget, cancel_),
        outliner_(outliner),
        ch_(ch) {}
  ~Receivers() {
    {
      std::lock_guard lock(ch_.mu);
      ch_.stop = true;
    }
    ch_.changed.notify_all();
    cancel_.Cancel();
    for (auto& t : threads_) t.join();
  }
  Receivers(const Receivers&) = delete;
  Receivers& operator=(const Receivers&) = delete;

  int Started() const { return static_cast<int>(threads_.size()); }

  // Starts n threads; false when fewer could be started, and throws std::system_error when
  // there is not even one.
  bool Start(int n) {
    for (int i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        return false;
      }
    }
    return true;
  }

 private:
  void run() {
    for (;;) {
      int n = 0;
      std::string spare;
      {
        std::unique_lock lock(ch_.mu);
        ch_.changed.wait(lock, [&] { return ch_.stop || ch_.mayAsk(); });
        if (ch_.stop) return;
        n = ch_.nextToAsk++;
        ++ch_.inFlight;
        // A visit waiting for a page starts more threads while every one is busy.
        ch_.changed.notify_all();
        if (!ch_.spare.empty()) {
          spare = std::move(ch_.spare.back());
          ch_.spare.pop_back();
        }
      }
      Arrived got = fetcher_.FetchOrFail(n, std::move(spare), outliner_);
      {
        std::lock_guard lock(ch_.mu);
        --ch_.inFlight;
        ch_.add(n, std::move(got));
      }
      ch_.changed.notify_all();
    }
  }

  const base::Context cancel_;
  PageFetcher fetcher_;
  Outliner& outliner_;
  Channel& ch_;
  std::vector<std::thread> threads_;
};

}  // namespace

Status Client::EachTaskPage(const base::Context& ctx, int64_t projectID,
                            const TaskListOptions* opts,
                            const std::function<Status(const TaskPage&)>& visit,
                            const std::function<int64_t()>& wanted) {
  TaskListOptions base = opts != nullptr ? *opts : TaskListOptions{};
  if (base.PerPage <= 0) base.PerPage = defaultPerPage;
  // The loop owns the page number; a page the caller asked for is ignored.
  const std::string path = fmt::format("/projects/{}/tasks", projectID);
  auto fail = [&](output::Error e) {
    return output::Fail(output::Wrapf(std::move(e), fmt::format("GET {}", path)));
  };

  ListBudget budget(*this);
  if (auto st = budget.MayAsk(1); !st) return fail(std::move(st.error()));
  // Every page is outlined by one decoder, the first one too, and decoded by another.
  Outliner outliner;
  Arrived got = PageFetcher(*this, path, base, budget, ctx).FetchOrFail(1, {}, outliner);
  TaskPageDecoder decoder;

  Channel ch;
  ch.pageLimit = Limits.Pages;
  ch.wanted = wanted ? wanted() : -1;
  std::optional<Receivers> receivers;
  if (!got.Ends(1)) {
    ch.askUpTo = std::min(got.totalPages, Limits.Pages);
    ch.perPage = std::max<int64_t>(1, static_cast<int64_t>(got.items));
    ch.pendingItems = static_cast<int64_t>(got.items);
    ch.arrived.emplace(1, Arrived{});  // page 1 counts as pending until visited
    receivers.emplace(*this, path, base, budget, ctx, outliner, ch);
    try {
      receivers->Start(1);
    } catch (const std::system_error& e) {
      receivers.reset();
      return output::Fail(output::Errorf("GET {}: start a thread: {}", path, e.what()));
    }
  }

  bool mayGrow = true;  // more receiving threads can be started
  TaskPage page;
  ListBudget listed(Limits, base::Duration::zero());  // counts the items, bytes and elements
  for (int n = 1;; ++n) {
    if (n > 1) {
      if (auto st = budget.MayAsk(n); !st) return fail(std::move(st.error()));
      std::unique_lock lock(ch.mu);
      bool late = false;  // the page has kept the visit waiting for kLatePage
      while (!ch.arrived.contains(n)) {
        // The pages come slower than they are visited: while every receiving thread is busy and
        // a page is late, their number doubles, up to maxPagesInFlight. On a fast link a page
        // comes within a fraction of kLatePage, one thread keeps ahead of the decoding and no
        // more are started; across a network a page takes its round trip, and the threads
        // grow to eight within a few times kLatePage.
        const int started = receivers->Started();
        if (late && mayGrow && started < maxPagesInFlight && ch.inFlight >= started) {
          lock.unlock();
          mayGrow = receivers->Start(std::min(started, maxPagesInFlight - started));
          lock.lock();
          late = false;
          continue;
        }
        late = ch.changed.wait_for(lock, kLatePage) == std::cv_status::timeout;
      }
      got = std::move(ch.arrived.at(n));
    }
    if (!got.body) return output::Fail(std::move(*got.failure));
    if (got.outlined) {
      // Refused without being decoded: the page is more than the listing may hold.
      if (auto st = listed.Add(got.items, got.body->size()); !st)
        return fail(std::move(st.error()));
    }
    page.Clear();
    if (!got.body->empty()) {
      if (auto st = decoder.Decode(*got.body, page); !st) {
        return output::Fail(Client::DecodeFailure("GET", path, std::move(st.error())));
      }
    }
    if (got.failure) return output::Fail(std::move(*got.failure));
    if (auto st = listed.AddElements(page.Elements); !st) return fail(std::move(st.error()));
    if (auto st = visit(page); !st) return st;
    if (got.Ends(n)) return {};
    const int64_t still = wanted ? wanted() : -1;
    {
      std::lock_guard lock(ch.mu);
      ch.arrived.erase(n);
      ch.pendingItems -= static_cast<int64_t>(got.items);
      ch.visiting = n + 1;
      ch.wanted = still;
      // The rows of the page point into the body; it is free once they were visited.
      ch.spare.push_back(std::move(*got.body));
    }
    ch.changed.notify_all();
  }
}

}  // namespace quarn::client
