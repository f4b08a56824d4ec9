#include "devserver/paging.hpp"

#include <fmt/format.h>

#include "devserver/json_body.hpp"

namespace quarn::devserver {

namespace {

int64_t readNumber(const httplib::Request& req, const char* name, int64_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  const auto n = ParseInt(text);
  if (!n) Fail(400, fmt::format("invalid {} \"{}\": expected a number", name, text));
  return *n < 1 ? fallback : *n;
}

}  // namespace

PageRequest ReadPageRequest(const httplib::Request& req) {
  PageRequest p;
  p.page = readNumber(req, "page", 1);
  p.per_page = std::min(readNumber(req, "per_page", kDefaultPerPage), kMaxPerPage);
  return p;
}

}  // namespace quarn::devserver
