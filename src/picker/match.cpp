/*
 * Finds a filter's characters in a title as byte offsets and turns such offsets into code point
 * positions, walking the text with base::DecodeRune, which moves the index past what it reads.
 */
#include "picker/match.hpp"

#include <algorithm>

#include "base/strings.hpp"

namespace quarn::picker {

std::optional<std::vector<size_t>> matchTitle(std::string_view query, std::string_view title) {
  std::vector<size_t> offsets;
  size_t t = 0;
  for (size_t q = 0; q < query.size();) {
    size_t qStart = q;
    base::DecodeRune(query, q);
    std::string_view wanted = query.substr(qStart, q - qStart);
    bool found = false;
    // t carries over between query characters, so "aa" against "a" finds nothing left for the
    // second one.
    while (t < title.size()) {
      size_t tStart = t;
      base::DecodeRune(title, t);
      if (base::EqualFold(wanted, title.substr(tStart, t - tStart))) {
        offsets.push_back(tStart);
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return offsets;
}

std::vector<int> byteToRuneIndexes(std::string_view title, const std::vector<size_t>& offsets) {
  // binary_search needs ascending offsets, and callers may pass them unsorted.
  std::vector<size_t> sorted(offsets);
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> runes;
  int index = 0;
  for (size_t i = 0; i < title.size(); ++index) {
    if (std::binary_search(sorted.begin(), sorted.end(), i)) runes.push_back(index);
    base::DecodeRune(title, i);
  }
  return runes;
}

}  // namespace quarn::picker
