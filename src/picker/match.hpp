// Fuzzy title matching: the typed filter matches a title when its characters occur in the
// title in the same order, not necessarily next to each other, without regard to case.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quarn::picker {

// The byte offsets of the title characters that matched, one per character of the query and
// ascending, or nothing when the title does not contain the query as a subsequence. Each query
// character takes the earliest title character after the previous match. An empty query
// matches every title with no offsets.
std::optional<std::vector<size_t>> matchTitle(std::string_view query, std::string_view title);

// The code point positions of the title whose first byte is among the offsets, ascending.
// An invalid byte counts as one code point.
std::vector<int> byteToRuneIndexes(std::string_view title, const std::vector<size_t>& offsets);

}  // namespace quarn::picker
