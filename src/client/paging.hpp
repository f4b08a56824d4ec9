// The paging loop of list endpoints: page 1, 2, ... until the page number reaches the
// "total_pages" of the latest answer or a page comes without items. A server cannot keep a
// listing going for ever: it stops with an error once it has received more than
// maxListItems items or maxListBodyBytes of bodies.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/client.hpp"

namespace quarn::client {

// Page size of every list endpoint that pages through all results.
inline constexpr int defaultPerPage = 50;

// Limits of one listing, whatever the server says about its pages.
inline constexpr int64_t maxListItems = 1'000'000;
inline constexpr int64_t maxListBodyBytes = int64_t{256} << 20;

// What one listing has received so far.
class ListBudget {
 public:
  // Counts one page; fails once the listing went past either limit.
  Status Add(size_t items, size_t bodyBytes) {
    items_ += static_cast<int64_t>(items);
    bytes_ += static_cast<int64_t>(bodyBytes);
    if (items_ > maxListItems) {
      return output::Fail(
          output::Errorf("listing stopped: the server sent more than {} items", maxListItems));
    }
    if (bytes_ > maxListBodyBytes) {
      return output::Fail(output::Errorf("listing stopped: the server sent more than {} MiB",
                                         maxListBodyBytes >> 20));
    }
    return {};
  }

 private:
  int64_t items_ = 0;
  int64_t bytes_ = 0;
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
  ListBudget budget;
  for (int page = 1;; ++page) {
    Paginated<T> got;
    size_t bodyBytes = 0;
    Into into = Into::With([&](const std::string& body) {
      bodyBytes = body.size();
      return DecodeBody(body, got);
    });
    Query query = queryFor(page);
    QUARN_TRY_STATUS(c.Do(ctx, "GET", path, &query, nullptr, into));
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
