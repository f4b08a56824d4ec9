// Server time: a clock that tests can stop and move, and the RFC 3339 text of an instant.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/model.hpp"

namespace quarn::devserver {

// Reads the system clock until Set fixes it; from then on only Set and Advance move it.
// Safe to use from several threads.
class Clock {
 public:
  Time Now() const;
  void Set(Time t);
  void Advance(std::chrono::seconds d);  // fixes the clock first when it still runs
  void UseSystemTime();

 private:
  mutable std::mutex mu_;
  std::optional<Time> fixed_;
};

// "2026-01-02T03:04:05Z": always UTC, never a fraction (server time has none).
std::string FormatTime(Time t);

// Reads RFC 3339 date-time text ("2026-01-02T03:04:05Z", "2026-01-02T04:04:05.5+01:00").
// A fraction of a second is dropped. Absent for anything else.
std::optional<Time> ParseTime(std::string_view text);

}  // namespace quarn::devserver
