// Instants as the server and the printed records carry them: RFC 3339 text with the
// fraction written only when needed, the UTC offset kept so that an instant prints in the
// offset it was read with. The zero value is midnight UTC on 1 January of year 1.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::base {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z; the default is the zero instant of year 1.
  int64_t unix = kZeroUnix;
  int32_t nanos = 0;
  // Seconds east of UTC of the offset the instant is shown in.
  int32_t offset = 0;

  static constexpr int64_t kZeroUnix = -62135596800;

  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  // Instants compare by the moment they name, whatever their offsets.
  friend bool operator==(const Time& a, const Time& b) {
    return a.unix == b.unix && a.nanos == b.nanos;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.unix <=> b.unix; c != 0) return c;
    return a.nanos <=> b.nanos;
  }

  static Time Now();
  static Time FromUnix(int64_t seconds, int32_t nanos = 0) { return Time{seconds, nanos, 0}; }
  // The instant plus a duration (may be negative).
  Time Add(std::chrono::nanoseconds d) const;
  // this - other.
  std::chrono::nanoseconds Sub(const Time& other) const;
};

// RFC 3339 with minimal fraction digits: 2026-01-02T03:04:05Z, 2026-01-02T03:04:05.5+02:00.
std::string FormatRFC3339(const Time& t);
// Reads RFC 3339 text (date, "T", time with an optional fraction of up to nine digits,
// "Z" or a numeric offset).
output::Result<Time> ParseRFC3339(std::string_view text);

// Reads the three HTTP-date forms: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the
// obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime
// ("Sun Nov  6 08:49:37 1994"). Returns false when none fits.
bool ParseHTTPDate(std::string_view text, Time& out);

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);

}  // namespace quarn::base
