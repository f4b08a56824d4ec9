// The paging of list answers: "page" (from 1, default 1) and "per_page" (default 50, at most
// 1000) in the query, and the envelope {"items", "total", "page", "per_page", "total_pages"}.
#pragma once

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "devserver/query.hpp"

namespace quarn::devserver {

inline constexpr int64_t kDefaultPerPage = 50;
inline constexpr int64_t kMaxPerPage = 1000;

struct PageRequest {
  int64_t page = 1;
  int64_t per_page = kDefaultPerPage;
};

// Numbers below 1 fall back to the defaults, too large a page size is cut to kMaxPerPage, and
// text that is not a number answers 400.
PageRequest ReadPageRequest(const Query& query);

// One page of items, each turned into JSON by render. An empty list has 0 pages.
template <class T, class Render>
nlohmann::json Paginate(const std::vector<T>& items, PageRequest p, Render render) {
  const auto total = static_cast<int64_t>(items.size());
  nlohmann::json page_items = nlohmann::json::array();
  // Pages past the end are empty; guard the multiplication against huge page numbers.
  if (p.page <= total / p.per_page + 1) {
    const int64_t first = (p.page - 1) * p.per_page;
    const int64_t last = std::min(total, first + p.per_page);
    for (int64_t i = first; i < last; ++i) page_items.push_back(render(items[i]));
  }
  return nlohmann::json{{"items", std::move(page_items)},
                        {"total", total},
                        {"page", p.page},
                        {"per_page", p.per_page},
                        {"total_pages", (total + p.per_page - 1) / p.per_page}};
}

}  // namespace quarn::devserver
