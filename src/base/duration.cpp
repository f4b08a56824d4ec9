/*
 * Converts between duration text and a signed count of nanoseconds. Parsing strips the sign, then
 * adds up number and unit pairs in unsigned arithmetic, checking each step against the int64
 * maximum before it can wrap. Formatting fills a buffer from its end towards the front, so the
 * smallest unit is produced first and each helper returns the new start.
 */
#include "base/duration.hpp"

#include <cstdint>

#include "base/strings.hpp"

namespace quarn::base {

namespace {

struct Unit {
  std::string_view name;
  uint64_t nanos;
};

constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},  // U+00B5 micro sign
    {"\xCE\xBCs", 1'000},  // U+03BC Greek mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};

output::Error invalid(std::string_view text) {
  return output::Errorf("time: invalid duration {}", Quote(text));
}

}  // namespace

output::Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration(0);
  if (s.empty()) return output::Fail(invalid(text));
  uint64_t total = 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return output::Fail(invalid(text));
    // Integer part.
    uint64_t whole = 0;
    size_t i = 0;
    bool sawDigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Tests before multiplying, so whole stays within kMax. After 922337203685477580 a digit 7
      // still fits, giving exactly kMax, and an 8 is refused.
      if (whole > (kMax - (s[i] - '0')) / 10) return output::Fail(invalid(text));
      whole = whole * 10 + (s[i] - '0');
      sawDigits = true;
      ++i;
    }
    // Fraction.
    uint64_t frac = 0;
    double scale = 1;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        sawDigits = true;
        // Digits beyond what frac can hold are consumed but dropped. scale grows just with the
        // digits kept, so frac / scale remains the right fraction.
        if (frac <= (kMax - 9) / 10) {
          frac = frac * 10 + (s[i] - '0');
          scale *= 10;
        }
        ++i;
      }
    }
    if (!sawDigits) return output::Fail(invalid(text));
    s.remove_prefix(i);
    // Unit: the longest run of non-digit, non-dot characters.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) {
      return output::Fail(output::Errorf("time: missing unit in duration {}", Quote(text)));
    }
    // Signs and spaces belong to the unit run, so "1h-5m" fails with the unknown unit "h-".
    std::string_view unitName = s.substr(0, u);
    s.remove_prefix(u);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unitName) unit = &candidate;
    }
    if (unit == nullptr) {
      return output::Fail(
          output::Errorf("time: unknown unit {} in duration {}", Quote(unitName), Quote(text)));
    }
    if (whole > kMax / unit->nanos) return output::Fail(invalid(text));
    uint64_t value = whole * unit->nanos;
    if (frac > 0) {
      // For "1.5s" frac is 5 and scale 10, which adds 5 * (1e9 / 10) = 500000000. The cast cuts
      // off what is below a nanosecond, so ".5ns" gives 0.
      value += static_cast<uint64_t>(static_cast<double>(frac) *
                                     (static_cast<double>(unit->nanos) / scale));
      if (value > kMax) return output::Fail(invalid(text));
    }
    total += value;
    // Both summands were at most kMax, so the sum cannot wrap a uint64_t before this test.
    if (total > kMax) return output::Fail(invalid(text));
  }
  auto signedTotal = static_cast<int64_t>(total);
  return Duration(negative ? -signedTotal : signedTotal);
}

namespace {

// Writes v / 10^prec with its fraction, trailing zeros dropped, into the front of buf
// (working from the back as Go's formatter does). Returns the new start.
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come from the right, and printing starts at the first that is not zero. With prec 3,
  // 1500 writes ".5" and leaves v at 1, the whole part for fmtInt; 1050 keeps its inner zero as
  // ".05".
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t fmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

}  // namespace

std::string FormatDuration(Duration d) {
  // The longest text, "-2562047h47m16.854775808s", takes 25 bytes.
  char buf[32];
  size_t w = sizeof buf;
  int64_t n = d.count();
  bool negative = n < 0;
  // Adding 1 before negating keeps the lowest int64_t, whose positive counterpart does not exist,
  // from overflowing.
  uint64_t u = negative ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  if (u < 1'000'000'000) {
    int prec = 0;
    buf[--w] = 's';
    // Reserves the byte in front of the "s" for the unit's prefix, which the branches fill in.
    --w;
    if (u == 0) {
      return "0s";
    } else if (u < 1'000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      // "µs" is two bytes.
      --w;
      buf[w] = '\xC2';
      buf[w + 1] = '\xB5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = fmtFrac(buf, w, u, 9);
    // For 3723.5 s, u is now 3723: 3 goes to the seconds, 62 minutes remain, of which 2 are
    // written and 1 becomes the hour. Zero parts below the largest unit are written too, hence
    // "1h0m0s".
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (negative) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace quarn::base
