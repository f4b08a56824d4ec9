/*
 * Decides which injected failure, if any, a request gets. Take goes through the rules in the order
 * they were added and lets PathMatches judge the path; the counters it changes live in the stored
 * rules, while the caller receives a copy.
 */
#include "devserver/faults.hpp"

namespace quarn::devserver {

bool PathMatches(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  if (pattern.starts_with("**")) {
    for (size_t i = 0; i <= path.size(); ++i) {
      if (PathMatches(pattern.substr(2), path.substr(i))) return true;
    }
    return false;
  }
  if (pattern.front() == '*') {
    for (size_t i = 0; i <= path.size(); ++i) {
      if (PathMatches(pattern.substr(1), path.substr(i))) return true;
      // The star may end right before a slash but not run past it, so this check follows the
      // attempt at i.
      if (i < path.size() && path[i] == '/') break;
    }
    return false;
  }
  return !path.empty() && pattern.front() == path.front() &&
         PathMatches(pattern.substr(1), path.substr(1));
}

void FaultSet::Add(Fault f) {
  // Copies handed out by Take share this one Gathering, so requests on different threads can meet
  // in it.
  if (f.together > 0 && !f.gathering) f.gathering = std::make_shared<Gathering>();
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(f));
}

void FaultSet::Clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> FaultSet::Take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu_);
  for (auto& f : faults_) {
    if (f.times == 0) continue;
    if (f.method != "*" && f.method != method) continue;
    if (!PathMatches(f.path, path)) continue;
    if (f.skip > 0) {
      --f.skip;
      // A skipped request ends the search, so later rules do not get it either.
      return std::nullopt;
    }
    if (f.times > 0) --f.times;
    return f;
  }
  return std::nullopt;
}

}  // namespace quarn::devserver
