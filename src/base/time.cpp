/*
 * Converts between second counts and calendar dates, and between instants and their text. Printing
 * shifts the instant by its offset, splits it into days and seconds and turns the days into a
 * date; both parsers check their fields first and then go back through DaysFromCivil. Divisions
 * that may meet negative values round down, so times before 1970 split correctly.
 */
#include "base/time.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>

namespace quarn::base {

// Counts years from March, so that the leap day comes last, in eras of 400 years or 146097 days.
// For 1970-01-01 the year becomes 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
// 135080 - 719468 = 0. Callers must check month and day.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Taking off 399 makes the division round down for negative years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that 365 divides evenly into years. The last term matters on the
  // era's final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, 86400) is
// -1, leaving 86399 seconds in the day before.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Time{floorDiv(ns, 1'000'000'000),
              static_cast<int32_t>(ns - floorDiv(ns, 1'000'000'000) * 1'000'000'000), 0};
}

Time Time::Add(std::chrono::nanoseconds d) const {
  // Splitting d before adding keeps the nanosecond sum small, and rounding down borrows a second
  // when it is negative: 200000000 plus -500 ms is -300000000, which becomes one second less and
  // 700000000.
  int64_t total = static_cast<int64_t>(nanos) + d.count() % 1'000'000'000;
  int64_t secs = unix + d.count() / 1'000'000'000 + floorDiv(total, 1'000'000'000);
  return Time{secs, static_cast<int32_t>(total - floorDiv(total, 1'000'000'000) * 1'000'000'000),
              offset};
}

std::chrono::nanoseconds Time::Sub(const Time& other) const {
  // Saturates, as far-apart instants (year 1 and year 9999) do not fit in 64-bit nanoseconds.
  int64_t secs = unix - other.unix;
  // One second below the largest whole number of seconds that fits, which leaves room for the
  // nanosecond difference added below.
  constexpr int64_t kLimit = INT64_MAX / 1'000'000'000 - 1;
  if (secs > kLimit) return std::chrono::nanoseconds(INT64_MAX);
  if (secs < -kLimit) return std::chrono::nanoseconds(INT64_MIN);
  return std::chrono::nanoseconds(secs * 1'000'000'000 + (nanos - other.nanos));
}

std::string FormatRFC3339(const Time& t) {
  int64_t local = t.unix + t.offset;
  int64_t days = floorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, secs / 3600,
                                (secs / 60) % 60, secs % 60);
  if (t.nanos != 0) {
    // Padding to nine digits keeps the leading zeros that carry the value: 5000000 becomes
    // "005000000" and then "005".
    std::string frac = fmt::format("{:09}", t.nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    int off = t.offset < 0 ? -t.offset : t.offset;
    out += fmt::format("{}{:02}:{:02}", t.offset < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
  }
  return out;
}

namespace {

// Checks the bounds itself, so callers may try it before they know the length. On failure out may
// already be changed.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

output::Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return output::Fail(output::Errorf("parsing time {}: {}", fmt::format("\"{}\"", s), why));
  };
  int year, month, day, hour, minute, second;
  // The length test must come before the direct indexing of the separators; the month test below
  // must likewise precede daysIn, which uses the month as an array index.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return bad("not RFC 3339");
  }
  if (month < 1 || month > 12) return bad("month out of range");
  if (day < 1 || static_cast<unsigned>(day) > daysIn(year, month)) return bad("day out of range");
  if (hour > 23) return bad("hour out of range");
  if (minute > 59) return bad("minute out of range");
  if (second > 59) return bad("second out of range");
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    size_t start = pos;
    // The weight of the next digit in nanoseconds, so "5" gives 500000000. It reaches zero after
    // nine digits; further ones are consumed but add nothing.
    int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (scale > 0) nanos += static_cast<int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad("empty fraction");
  }
  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad("bad time zone offset");
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad("missing time zone");
  }
  if (pos != s.size()) return bad("extra text after time");
  // The fields are local time, so the offset is taken off to reach UTC: 03:04:05+01:00 is stored
  // as 02:04:05 with offset 3600.
  int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Time{local - offset, nanos, offset};
}

namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kShortDays{"Mon", "Tue", "Wed", "Thu",
                                                     "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};

// Returns 0 for an unknown name, which build rejects.
int monthIndex(std::string_view s) {
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == s) return static_cast<int>(i) + 1;
  }
  return 0;
}

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& names, std::string_view s) {
  for (auto n : names) {
    if (n == s) return true;
  }
  return false;
}

// Accepts second 60, unlike ParseRFC3339; build's arithmetic carries it into the next minute.
bool clock(std::string_view s, int& h, int& m, int& sec) {
  return s.size() == 8 && digits(s, 0, 2, h) && s[2] == ':' && digits(s, 3, 2, m) && s[5] == ':' &&
         digits(s, 6, 2, sec) && h <= 23 && m <= 59 && sec <= 60;
}

bool build(int64_t y, int mon, int d, int h, int mi, int sec, Time& out) {
  if (mon < 1 || d < 1 || static_cast<unsigned>(d) > daysIn(y, mon)) return false;
  out = Time{DaysFromCivil(y, mon, d) * 86400 + h * 3600 + mi * 60 + sec, 0, 0};
  return true;
}

}  // namespace

// The forms are told apart by length, separators and day names. The weekday must be a known name
// but is not compared with the date, and out is written only on success.
bool ParseHTTPDate(std::string_view s, Time& out) {
  int d, y, h, mi, sec;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() == 29 && s[3] == ',' && s[4] == ' ' && oneOf(kShortDays, s.substr(0, 3)) &&
      digits(s, 5, 2, d) && s[7] == ' ' && s[11] == ' ' && digits(s, 12, 4, y) && s[16] == ' ' &&
      clock(s.substr(17, 8), h, mi, sec) && s.substr(25) == " GMT") {
    return build(y, monthIndex(s.substr(8, 3)), d, h, mi, sec, out);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  if (size_t comma = s.find(", ");
      comma != std::string_view::npos && oneOf(kLongDays, s.substr(0, comma))) {
    std::string_view rest = s.substr(comma + 2);
    if (rest.size() == 22 && digits(rest, 0, 2, d) && rest[2] == '-' && rest[6] == '-' &&
        digits(rest, 7, 2, y) && rest[9] == ' ' && clock(rest.substr(10, 8), h, mi, sec) &&
        rest.substr(18) == " GMT") {
      // Two-digit years below 69 belong to the 2000s, as in Go's reading of this form.
      return build(y < 69 ? 2000 + y : 1900 + y, monthIndex(rest.substr(3, 3)), d, h, mi, sec, out);
    }
    return false;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  if (s.size() == 24 && oneOf(kShortDays, s.substr(0, 3)) && s[3] == ' ' && s[7] == ' ' &&
      s[10] == ' ' && s[19] == ' ' && digits(s, 20, 4, y) && clock(s.substr(11, 8), h, mi, sec)) {
    std::string_view day = s.substr(8, 2);
    // asctime pads a one-digit day with a space, which digits would refuse.
    if (day[0] == ' ') {
      if (!digits(day, 1, 1, d)) return false;
    } else if (!digits(day, 0, 2, d)) {
      return false;
    }
    return build(y, monthIndex(s.substr(4, 3)), d, h, mi, sec, out);
  }
  return false;
}

}  // namespace quarn::base
