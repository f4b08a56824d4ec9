// Lexical path handling with the rules people expect from file paths on Linux: one
// separator, no "." elements, ".." folded where a parent is known.
#pragma once

#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::fsutil {

// The shortest path naming the same file by lexical processing alone: repeated separators
// and "." elements removed, "name/.." pairs folded, ".." at the root dropped, no trailing
// separator. An empty path becomes ".".
std::string Clean(std::string_view path);

// The elements joined by one separator and cleaned; empty elements are skipped.
std::string Join(std::string_view a, std::string_view b);

// Everything but the last element, cleaned ("a/b" -> "a", "a" -> ".", "/" -> "/").
std::string Dir(std::string_view path);

// The last element, trailing separators ignored ("" -> ".", "/" -> "/").
std::string Base(std::string_view path);

// The path made absolute against the working directory and cleaned.
output::Result<std::string> Abs(std::string_view path);

// The working directory.
output::Result<std::string> Getwd();

}  // namespace quarn::fsutil
