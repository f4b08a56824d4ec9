// Finding a needle in a text in time linear in the two lengths, whatever bytes they hold.
//
// std::string_view::find compares the needle at every position where its first byte occurs,
// so a needle like "aaa…ab" over a text of "aaa…a" costs text × needle comparisons: a 100 KB
// needle over a 4 MB description is seconds of CPU. Boyer–Moore–Horspool has the same worst
// case. Knuth–Morris–Pratt reads each text byte once and never moves backwards in it: every
// comparison either advances in the text or shortens the current partial match, which only
// ever grew by one per byte read, so a search makes at most 2 × (text + needle) comparisons.
// It needs one table of the needle's length and no assumption about the alphabet.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace quarn::base {

struct Occurrences {
  size_t count = 0;
  size_t first = std::string_view::npos;  // the offset of the first, or npos
};

// The occurrences of needle in text that do not overlap, taken from the left, as repeated
// searches from the end of the previous match find them ("aa" is twice in "aaaaa"). An empty
// needle has none. `eq` compares two bytes (tests count its calls).
template <class Eq = std::equal_to<char>>
Occurrences FindOccurrences(std::string_view text, std::string_view needle, Eq eq = {}) {
  Occurrences found;
  const size_t m = needle.size();
  if (m == 0 || m > text.size()) return found;
  // border[i]: the length of the longest proper prefix of needle[0..i] that is also its suffix.
  std::vector<size_t> border(m, 0);
  // Each comparison either ends the step for one byte (a match, or a mismatch with nothing
  // left to fall back to) or shortens k, which grew by at most one per byte before.
  auto extend = [&](char c, size_t k) {
    for (;;) {
      if (eq(c, needle[k])) return k + 1;
      if (k == 0) return k;
      k = border[k - 1];
    }
  };
  for (size_t i = 1, k = 0; i < m; ++i) {
    k = extend(needle[i], k);
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    k = extend(text[i], k);
    if (k == m) {
      if (found.count++ == 0) found.first = i + 1 - m;
      k = 0;  // the next occurrence starts after this one
    }
  }
  return found;
}

}  // namespace quarn::base
