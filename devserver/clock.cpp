/*
 * Keeps the server's idea of the present time and converts instants to and from RFC 3339 text.
 * While fixed_ is empty, Now reads the system clock; once it holds a value, that value is the
 * answer until Set, Advance or UseSystemTime changes it, all under mu_. ParseTime walks the text
 * from left to right with one position that digits and expect move forward, and checks the date
 * and time of day after the whole text is consumed.
 */
#include "devserver/clock.hpp"

#include <cstdio>

namespace quarn::devserver {

Time Clock::Now() const {
  std::lock_guard lock(mu_);
  if (fixed_) return *fixed_;
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void Clock::Set(Time t) {
  std::lock_guard lock(mu_);
  fixed_ = t;
}

void Clock::Advance(std::chrono::seconds d) {
  std::lock_guard lock(mu_);
  // A running clock is first frozen at the current second, so the dereference below has a value
  // and the step counts from now.
  if (!fixed_) fixed_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  *fixed_ += d;
}

void Clock::UseSystemTime() {
  std::lock_guard lock(mu_);
  fixed_.reset();
}

std::string FormatTime(Time t) {
  using namespace std::chrono;
  // floor rounds toward the past, so an instant before 1970 gets the day it lies in and a time of
  // day that is not negative: one second before the epoch gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

namespace {

// Reads exactly n decimal digits at text[pos], advancing pos.
std::optional<int> digits(std::string_view text, size_t& pos, size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

// Accepts one character out of chars, so "Tt" takes either case; pos moves only on a match.
bool expect(std::string_view text, size_t& pos, std::string_view chars) {
  if (pos >= text.size() || chars.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<Time> ParseTime(std::string_view text) {
  using namespace std::chrono;
  size_t pos = 0;
  const auto y = digits(text, pos, 4);
  if (!y || !expect(text, pos, "-")) return std::nullopt;
  const auto mo = digits(text, pos, 2);
  if (!mo || !expect(text, pos, "-")) return std::nullopt;
  const auto d = digits(text, pos, 2);
  if (!d || !expect(text, pos, "Tt")) return std::nullopt;
  const auto h = digits(text, pos, 2);
  if (!h || !expect(text, pos, ":")) return std::nullopt;
  const auto mi = digits(text, pos, 2);
  if (!mi || !expect(text, pos, ":")) return std::nullopt;
  const auto s = digits(text, pos, 2);
  if (!s) return std::nullopt;
  // The digits of the fraction are passed over, however many there are; a dot without a digit is
  // refused.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int offset_minutes = 0;
  // expect has already consumed the Z, so nothing is left to do here and the offset stays 0.
  if (expect(text, pos, "Zz")) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    const auto oh = digits(text, pos, 2);
    if (!oh || !expect(text, pos, ":")) return std::nullopt;
    const auto om = digits(text, pos, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = sign * (*oh * 60 + *om);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                           day{static_cast<unsigned>(*d)}};
  // Second 60 is let through, as leap seconds need it; the sum below carries it over, so 23:59:60
  // becomes 00:00:00 of the next day.
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  // The offset says how far local time is ahead of UTC, so it is subtracted: 04:04:05+01:00 gives
  // 03:04:05.
  return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - minutes{offset_minutes};
}

}  // namespace quarn::devserver
