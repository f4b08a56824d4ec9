// The paging loop of list endpoints: page 1, 2, ... until the page number reaches the
// "total_pages" of the latest answer or a page comes without items. A server cannot keep a
// listing going for ever: it stops with an error once it went past the client's ListLimits.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/duration.hpp"
#include "client/client.hpp"

namespace quarn::client {

// Page size of every list endpoint that pages through all results.
inline constexpr int defaultPerPage = 50;

// The limit of the bodies of one listing with the default limits.
inline constexpr int64_t maxListBodyBytes = ListLimits{}.BodyBytes;

// What one listing has received so far, and how long it may go on.
class ListBudget {
 public:
  // requestTimeout: the client's limit for one request; zero or less for none.
  ListBudget(const ListLimits& limits, base::Duration requestTimeout)
      : limits_(limits),
        timeout_(requestTimeout > base::Duration::zero()
                     ? std::min<base::Duration>(requestTimeout, std::chrono::hours(24)) *
                           limits.Timeouts
                     : base::Duration::zero()),
        deadline_(base::Context::Clock::now() + timeout_) {}
  explicit ListBudget(const Client& c) : ListBudget(c.Limits, c.Timeout) {}

  // The context of the listing's requests: ctx, ending when the listing's time is up.
  base::Context Bound(const base::Context& ctx) const {
    return timeout_ > base::Duration::zero() ? ctx.WithDeadline(deadline_) : ctx;
  }

  // Fails before page number page would be asked for past the page limit.
  Status MayAsk(int page) const {
    if (page > limits_.Pages) {
      return output::Fail(
          output::Errorf("listing stopped: the server reported more than {} pages", limits_.Pages));
    }
    return {};
  }

  // A request of the listing at path failed with e under bound, made by Bound from ctx: when
  // the listing's own time ran out, that is the failure.
  output::Error Failed(output::Error e, const base::Context& ctx, const base::Context& bound,
                       std::string_view path) const {
    // The request's time limit is cut to the listing's end, so it may fail a moment before
    // that end has come.
    const auto callers = ctx.Deadline();
    const bool ours = timeout_ > base::Duration::zero() && (!callers || *callers > deadline_);
    if (ours && !ctx.Done() && (bound.Done() || e.Is(base::ErrDeadlineExceeded))) {
      return output::WrapAs(output::Code::Unknown, std::move(e),
                            "GET {}: listing stopped: it took longer than {} ({} request time "
                            "limits)",
                            path, base::FormatDuration(timeout_), limits_.Timeouts);
    }
    return e;
  }

  // Counts one page; fails once the listing went past either limit.
  Status Add(size_t items, size_t bodyBytes) {
    items_ += static_cast<int64_t>(items);
    bytes_ += static_cast<int64_t>(bodyBytes);
    if (items_ > limits_.Items) {
      return output::Fail(
          output::Errorf("listing stopped: the server sent more than {} items", limits_.Items));
    }
    if (bytes_ > limits_.BodyBytes) {
      return output::Fail(output::Errorf("listing stopped: the server sent more than {} MiB",
                                         limits_.BodyBytes >> 20));
    }
    return {};
  }

  // Counts the elements of a decoded page (tasks, related tasks, buckets, assignees,
  // labels, comments): what the listing keeps grows with them, not with the items.
  Status AddElements(size_t elements) {
    elements_ += static_cast<int64_t>(elements);
    if (elements_ > limits_.Elements) {
      return output::Fail(output::Errorf("listing stopped: the server sent more than {} elements",
                                         limits_.Elements));
    }
    return {};
  }

 private:
  ListLimits limits_;
  base::Duration timeout_;
  base::Context::Clock::time_point deadline_;
  int64_t items_ = 0;
  int64_t bytes_ = 0;
  int64_t elements_ = 0;
};

// Whether the listing goes on after this page.
inline bool morePages(int page, size_t items, int totalPages) {
  return items != 0 && page < totalPages;
}

// Every page, with the query queryFor(page) makes for each page number. Absent (null) items
// are dropped, so callers never meet an empty reference.
template <class T>
Result<std::vector<T>> listPages(Client& c, const base::Context& ctx, std::string_view path,
                                 const std::function<Query(int)>& queryFor) {
  std::vector<T> all;
  ListBudget budget(c);
  const base::Context bound = budget.Bound(ctx);
  for (int page = 1;; ++page) {
    if (auto st = budget.MayAsk(page); !st) {
      return output::Fail(output::Wrapf(std::move(st.error()), fmt::format("GET {}", path)));
    }
    Paginated<T> got;
    size_t bodyBytes = 0;
    Into into = Into::With([&](const std::string& body) {
      bodyBytes = body.size();
      return DecodeBody(body, got);
    });
    Query query = queryFor(page);
    if (auto st = c.Do(bound, "GET", path, &query, nullptr, into); !st) {
      return output::Fail(budget.Failed(std::move(st.error()), ctx, bound, path));
    }
    if (auto st = budget.Add(got.Items.size(), bodyBytes); !st) {
      return output::Fail(output::Wrapf(std::move(st.error()), fmt::format("GET {}", path)));
    }
    for (auto& item : got.Items) {
      if (item) all.push_back(std::move(*item));
    }
    if (!morePages(page, got.Items.size(), got.TotalPages)) return all;
  }
}

// Every page with "page" and "per_page" = 50 as the only query.
template <class T>
Result<std::vector<T>> doListAll(Client& c, const base::Context& ctx, std::string_view path) {
  return listPages<T>(c, ctx, path, [](int page) {
    return Query{{"page", {std::to_string(page)}}, {"per_page", {std::to_string(defaultPerPage)}}};
  });
}

// The items of one answer, absent ones dropped.
template <class T>
std::vector<T> presentItems(std::vector<std::shared_ptr<T>>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (auto& item : items) {
    if (item) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace quarn::client
