/*
 * Turns bytes into code points and back, and builds quoting, terminal output, trimming and case
 * handling on that. DecodeRune is the shared step: it moves the caller's position on by at least
 * one byte, so the loops over it end on any input. Broken bytes come back as U+FFFD, which valid
 * text can also hold; callers that must tell them apart look at how far the position moved, one
 * byte or three. Nothing is kept between calls, though lowercasing may ask the C library, whose
 * answer depends on the process locale.
 */
#include "base/strings.hpp"

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <iterator>

namespace quarn::base {

// Reads s[i] at once, so i must be below s.size(). For E2 82 AC the first byte gives len 3 and r
// 2; the next make r 0x82 and then 0x20AC, the euro sign.
char32_t DecodeRune(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t r = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, r = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, r = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte, or F8 and above, cannot start a sequence.
    ++i;
    return 0xFFFD;
  }
  // Must come before the loop, which reads up to s[i + len - 1].
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    // Only the first byte is given up: in C3 41 the 41 is decoded next, as A, and not swallowed.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    r = (r << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 AF would give 0x2F, below the minimum 0x80), values past the last
  // code point, and surrogates.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return r;
}

// Does not check r: a surrogate would come out as three bytes that DecodeRune rejects.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (DecodeRune(s, i) == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
  }
  return true;
}

namespace {

// Both ends belong to the range. The binary search in isPrint needs the ranges in ascending order
// and without overlap.
struct RuneRange {
  char32_t first;
  char32_t last;
};

// Letters, marks, numbers, punctuation, symbols and the ASCII space, from the Unicode
// Character Database at build time (printable_gen.cpp).
constexpr RuneRange kPrintable[] = {
#include "base/printable_ranges.inc"
};

// Whether a message may show the code point as it is: the categories above are. Controls,
// format characters (which can hide text or turn its direction), separators other than the
// space, private use, surrogates, noncharacters and unassigned code points are not.
bool isPrint(char32_t r) {
  if (r < 0x7F) return r >= 0x20;
  const RuneRange* end = std::end(kPrintable);
  // Finds the first range that starts after r, so the one before it is the only candidate. With
  // ranges 10-20 and 30-40, 25 finds the second, steps back to the first and fails, being above
  // 20.
  const RuneRange* it = std::upper_bound(
      std::begin(kPrintable), end, r, [](char32_t v, const RuneRange& x) { return v < x.first; });
  return it != std::begin(kPrintable) && r <= std::prev(it)->last;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void AppendTerminalSafe(std::string& out, std::string_view s, size_t& i) {
  constexpr std::string_view kReplacement = "\uFFFD";
  size_t start = i;
  char32_t r = DecodeRune(s, i);
  bool invalid = r == 0xFFFD && s.substr(start, i - start) != kReplacement;
  // Tested on the code point, not the bytes: C2 9B is the control 0x9B, while a byte 9B inside a
  // longer character is only part of it.
  bool control = r < 0x20 || (r >= 0x7F && r < 0xA0);
  if (invalid || control) {
    out += kReplacement;
  } else {
    out += s.substr(start, i - start);
  }
}

std::string TerminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) AppendTerminalSafe(out, s, i);
  return out;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    // Without the length test a genuine U+FFFD would come out as \xef alone.
    if (r == 0xFFFD && i - start == 1) {
      auto b = static_cast<unsigned char>(s[start]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      continue;
    }
    // Each continue goes on with the outer loop, so quote and backslash do not reach isPrint,
    // which would let them through bare.
    switch (r) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrint(r)) {
      out.append(s.substr(start, i - start));
    } else if (r < 0x80) {
      out += "\\x";
      out += kHex[r >> 4];
      out += kHex[r & 0xF];
    } else if (r < 0x10000) {
      out += "\\u";
      // For 0x2028 the shifts 12, 8, 4 and 0 give the digits 2, 0, 2, 8.
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

bool IsPrintable(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) return false;
    if (!isPrint(r)) return false;
  }
  return true;
}

namespace {

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

// The result is a view into the caller's text and must not outlive it.
std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    if (!isSpaceRune(DecodeRune(s, i))) break;
    start = i;
  }
  s.remove_prefix(start);
  // Walk backwards over whole code points.
  while (!s.empty()) {
    size_t begin = s.size() - 1;
    // Steps back over at most three continuation bytes to where the last character may start: for
    // x followed by E3 80 80, begin goes from 3 to 1 and the decoded value is 0x3000.
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80 &&
           s.size() - begin < 4) {
      --begin;
    }
    size_t i = begin;
    char32_t r = DecodeRune(s, i);
    // If decoding stops short of the end, the last bytes are not one whole character, and they
    // stay.
    if (i != s.size() || !isSpaceRune(r)) break;
    s.remove_suffix(s.size() - begin);
  }
  return s;
}

// The cutset is matched byte by byte, so it suits ASCII characters only.
std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  while (!s.empty() && cutset.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of longer UTF-8 sequences are 0x80 or above and never fall in this range.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // towlower works on the C library's tables, which cover Unicode in any UTF-8 locale;
  // the common Latin-1, Greek and Cyrillic ranges are handled directly so the result does
  // not depend on the process locale.
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  // Capitals and small letters alternate in much of this block, but not with one parity: 0x100
  // pairs with 0x101, and 0x139 with 0x13A.
  if (r >= 0x100 && r <= 0x17F && r != 0x130 && r != 0x131 && r != 0x138 && r != 0x149 &&
      r != 0x17F) {
    bool evenUpper = (r < 0x138) || (r > 0x149);
    if (evenUpper ? (r % 2 == 0) : (r % 2 == 1)) return r + 1;
    return r;
  }
  if (r == 0x130) return 'i';
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 32;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(r)));
}

}  // namespace

std::string UnicodeLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    // The byte is copied raw, since AppendRune would replace it with the three bytes of U+FFFD.
    if (r == 0xFFFD && i - start == 1) {
      out += s[start];
      continue;
    }
    AppendRune(out, lowerRune(r));
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ra = lowerRune(DecodeRune(a, i));
    char32_t rb = lowerRune(DecodeRune(b, j));
    if (ra != rb) return false;
  }
  // Both must be used up: proj and proj1 agree for four characters, then one is left over.
  return i == a.size() && j == b.size();
}

// Gives one part more than there are separators: "a,,b" becomes a, an empty part and b, and empty
// text one empty part. Join with the same separator undoes it.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// out is written only on success.
bool ParseInt64(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // Accumulate as negative so that the minimum value parses.
  int64_t value = 0;
  for (char c : s) {
    int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. At value -922337203685477580 a
    // digit 8 passes and gives INT64_MIN; for 9 the limit is -922337203685477579, so it fails.
    if (value < (INT64_MIN + digit) / 10) return false;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The positive side ends one lower, so this value cannot be negated.
    if (value == INT64_MIN) return false;
    value = -value;
  }
  out = value;
  return true;
}

}  // namespace quarn::base
