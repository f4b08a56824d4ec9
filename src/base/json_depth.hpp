// The nesting limit of every JSON document quarn reads from outside. A parser builds one level
// of its tree (or one stack frame) per bracket before it can tell the text is broken, so a
// body of nothing but "[" would take gigabytes; such text is refused before any parse starts.
#pragma once

#include <string_view>

#include "output/error.hpp"

namespace quarn::base {

// Arrays and objects may nest this deep; one more level is refused.
inline constexpr int kMaxJsonDepth = 512;

// Fails with "invalid JSON: nested deeper than 512 levels" when the brackets outside strings
// open more than maxDepth levels at some point of the text. Says nothing else about validity.
output::Status CheckJsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

// The error of CheckJsonDepth, for parsers that count levels themselves.
output::Error JsonTooDeep(int maxDepth = kMaxJsonDepth);

}  // namespace quarn::base
