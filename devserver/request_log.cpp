/*
 * Stores requests under a lock and lets callers wait for them. Add returns a position counted over
 * all requests ever logged, not an index into entries_, so SetStatus can still tell after a Clear
 * which entry is meant.
 */
#include "devserver/request_log.hpp"

#include <strings.h>

namespace quarn::devserver {

std::string LoggedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Sizes are compared first because strncasecmp looks at no more than k.size() characters and
    // name need not end in a NUL.
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return "";
}

std::string LoggedRequest::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return "";
}

std::vector<std::string> LoggedRequest::ParamValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : params) {
    if (k == name) out.push_back(v);
  }
  return out;
}

size_t RequestLog::Add(LoggedRequest r) {
  size_t position = 0;
  {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(r));
    position = cleared_ + entries_.size() - 1;
  }
  cv_.notify_all();
  return position;
}

void RequestLog::SetStatus(size_t position, int status) {
  std::lock_guard lock(mu_);
  // With cleared_ at 3, position 4 is entries_[1], and position 2 is ignored.
  if (position >= cleared_ && position - cleared_ < entries_.size()) {
    entries_[position - cleared_].status = status;
  }
}

std::vector<LoggedRequest> RequestLog::All() const {
  std::lock_guard lock(mu_);
  return entries_;
}

void RequestLog::Clear() {
  std::lock_guard lock(mu_);
  cleared_ += entries_.size();
  entries_.clear();
}

bool RequestLog::WaitFor(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return entries_.size() >= n; });
}

}  // namespace quarn::devserver
