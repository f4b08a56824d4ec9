// The nesting limit of every JSON document quarn reads from outside. A parser builds one level
// of its tree (or one stack frame) per bracket before it can tell the text is broken, so a
// body of nothing but "[" would take gigabytes; such text is refused before any parse starts.
#pragma once

#include <cstddef>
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

// The most elements one answer may hold. A parser's tree, or a decoder's records, cost tens
// to hundreds of bytes for each element: "{}," is three bytes of text and a task record of
// some 500, so a 32 MiB answer of nothing but empty elements would take gigabytes. With this
// many, any answer costs a few tens of MiB; a real one holds a few thousand.
inline constexpr size_t kMaxJsonElements = 100'000;

// CheckJsonDepth, and in the same pass a count of the values held in arrays and objects
// (every element and every member); fails with JsonTooManyElements above maxElements. Says
// nothing else about validity.
output::Status CheckJsonBounds(std::string_view text, size_t maxElements = kMaxJsonElements,
                               int maxDepth = kMaxJsonDepth);

// The error of CheckJsonBounds, for decoders that count elements themselves; with the
// default limit it is the sentinel ErrTooManyElements, which a caller can recognise through
// wraps.
extern const output::Sentinel ErrTooManyElements;  // "the answer holds more than 100000 elements"
output::Error JsonTooManyElements(size_t maxElements = kMaxJsonElements);

}  // namespace quarn::base
