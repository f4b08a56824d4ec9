/*
 * Reads the paging numbers from a list request's query, so that Paginate divides by a page size
 * between 1 and 1000.
 */
#include "devserver/paging.hpp"

#include <fmt/format.h>

#include "devserver/json_body.hpp"

namespace quarn::devserver {

namespace {

int64_t readNumber(const Query& query, const char* name, int64_t fallback) {
  const auto it = query.find(name);
  if (it == query.end()) return fallback;
  const std::string& text = it->second;
  const auto n = ParseInt(text);
  if (!n) ThrowApiError(400, fmt::format("invalid {} \"{}\": expected a number", name, text));
  // Zero and negatives count as unset: per_page=0 gives 50. An empty text is refused above with
  // 400.
  return *n < 1 ? fallback : *n;
}

}  // namespace

PageRequest ReadPageRequest(const Query& query) {
  PageRequest p;
  p.page = readNumber(query, "page", 1);
  p.per_page = std::min(readNumber(query, "per_page", kDefaultPerPage), kMaxPerPage);
  return p;
}

}  // namespace quarn::devserver
