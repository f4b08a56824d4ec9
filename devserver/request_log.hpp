// Every request the server received, in arrival order, so tests can assert what a client sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::devserver {

struct LoggedRequest {
  int64_t connection = 0;  // which TCP connection carried it, counted from 1
  std::string method{};
  std::string path{};   // without the query, as sent (not decoded)
  std::string query{};  // the raw query text after "?", empty when none
  std::vector<std::pair<std::string, std::string>> params{};   // decoded, sorted by name
  std::vector<std::pair<std::string, std::string>> headers{};  // sorted by name
  std::string body{};
  int status = 0;  // the answer's status; 0 while unanswered or when the connection was dropped

  // The first value of a header (name without regard to case) or parameter; empty when absent.
  std::string Header(std::string_view name) const;
  std::string Param(std::string_view name) const;
  // Every value of a parameter, in the order sent.
  std::vector<std::string> ParamValues(std::string_view name) const;
};

class RequestLog {
 public:
  size_t Add(LoggedRequest r);  // returns the entry's position
  void SetStatus(size_t position, int status);
  std::vector<LoggedRequest> All() const;
  void Clear();
  // Waits until at least n requests have been logged since the last Clear; false on timeout.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<LoggedRequest> entries_;
  size_t cleared_ = 0;  // entries before this position were cleared
};

}  // namespace quarn::devserver
