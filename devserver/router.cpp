/*
 * Matches a method and path to a route, segment by segment, and gives handlers access to the
 * request's parts. Add and AddPublic split patterns with the same splitPath that Find uses on
 * paths, and the first registered route that fits wins. Id and Expands throw a 400 error on bad
 * input, so handlers need not check for it.
 */
#include "devserver/router.hpp"

#include <fmt/format.h>

#include "devserver/json_body.hpp"

namespace quarn::devserver {

namespace {

// "/tasks/5" gives {"tasks", "5"}; a trailing slash adds an empty segment, so "/tasks/" does not
// match "/tasks".
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (;;) {
    const size_t slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

int64_t Call::Id(size_t i) const {
  const std::string& text = params.at(i);
  const auto id = ParseInt(text);
  if (!id) ThrowApiError(400, fmt::format("invalid id \"{}\"", text));
  return *id;
}

std::string Call::Param(std::string_view name) const {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

nlohmann::json Call::Body() const { return ParseObject(req.body); }

bool Call::Expands(std::string_view name) const {
  bool found = false;
  const auto [first, last] = query.equal_range("expand");
  for (auto it = first; it != last; ++it) {
    const std::string& value = it->second;
    // The loop does not stop at a match, so an unknown value after it is still refused.
    if (value != "buckets" && value != "comments" && value != "reactions") {
      ThrowApiError(400, fmt::format("unknown expand value \"{}\"", value));
    }
    if (value == name) found = true;
  }
  return found;
}

void Router::Add(std::string method, std::string_view pattern, std::string group,
                 std::string action, Handler handler) {
  routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(group),
                          std::move(action), true, std::move(handler)});
}

void Router::AddPublic(std::string method, std::string_view pattern, Handler handler) {
  routes_.push_back(
      Route{std::move(method), splitPath(pattern), "", "", false, std::move(handler)});
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  const auto segments = splitPath(path);
  // HEAD is matched against the GET routes.
  const std::string_view want = method == "HEAD" ? "GET" : method;
  Match m;
  for (const auto& r : routes_) {
    if (r.segments.size() != segments.size()) continue;
    std::vector<std::string> params;
    bool ok = true;
    for (size_t i = 0; i < segments.size() && ok; ++i) {
      if (r.segments[i] == "{}") {
        if (segments[i].empty()) ok = false;
        params.push_back(segments[i]);
      } else {
        ok = r.segments[i] == segments[i];
      }
    }
    if (!ok) continue;
    if (r.method != want) {
      // Keeps looking, since a later route may have the same path with the wanted method.
      m.method_not_allowed = true;
      continue;
    }
    // Points into routes_, so a later Add can leave it dangling; register routes before matching.
    m.route = &r;
    m.params = std::move(params);
    m.method_not_allowed = false;
    return m;
  }
  return m;
}

}  // namespace quarn::devserver
