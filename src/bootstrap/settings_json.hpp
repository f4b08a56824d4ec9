// Settings files of coding agents as quarn reads and rewrites them. Reading is bounded: at most
// kSettingsMaxBytes of text and kSettingsMaxDepth levels of nesting, the depth checked as the
// parser goes, before anything deeper is built. Every number read is kept as the text it was
// written with, so a rewrite never changes a number. Writing is the indented form: two-space
// indentation, members sorted by name, <, > and & escaped inside strings.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::bootstrap {

inline constexpr size_t kSettingsMaxBytes = size_t{1} << 20;
inline constexpr size_t kSettingsMaxDepth = 64;

// The document in text. Numbers keep their text exactly as written; a document nested deeper
// than kSettingsMaxDepth fails with "nested deeper than 64 levels", text that is not JSON
// with the parser's message.
output::Result<nlohmann::json> ParseSettingsJSON(std::string_view text);

// The document as indented text, without a final newline. Numbers read from text are written
// as they were read; numbers made in code in their shortest double-precision form.
std::string EncodeIndentedJSON(const nlohmann::json& doc);
// The same, or nothing once the text would be longer than maxBytes.
std::optional<std::string> EncodeIndentedJSON(const nlohmann::json& doc, size_t maxBytes);

}  // namespace quarn::bootstrap
