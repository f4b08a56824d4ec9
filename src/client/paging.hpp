// The paging loop of list endpoints: page 1, 2, ... until the page number reaches the
// "total_pages" of the latest answer.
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

template <class T>
struct ListPage {
  std::vector<std::shared_ptr<T>> items;
  int totalPages = 0;
};

// One page: GET path with query, read as a list envelope.
template <class T>
Result<ListPage<T>> doList(Client& c, const base::Context& ctx, std::string_view path,
                           const Query& query) {
  Paginated<T> page;
  if (auto st = c.Do(ctx, "GET", path, &query, nullptr, &page); !st) {
    return output::Fail(std::move(st.error()));
  }
  return ListPage<T>{std::move(page.Items), page.TotalPages};
}

// Every page, with the query queryFor(page) makes for each page number. Absent (null) items
// are dropped, so callers never meet an empty reference.
template <class T>
Result<std::vector<T>> listPages(Client& c, const base::Context& ctx, std::string_view path,
                                 const std::function<Query(int)>& queryFor) {
  std::vector<T> all;
  for (int page = 1;; ++page) {
    auto got = doList<T>(c, ctx, path, queryFor(page));
    if (!got) return output::Fail(std::move(got.error()));
    for (auto& item : got->items) {
      if (item) all.push_back(std::move(*item));
    }
    if (page >= got->totalPages) return all;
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
