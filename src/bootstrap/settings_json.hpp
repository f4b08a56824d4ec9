// The indented JSON form of settings files written for coding agents: two-space
// indentation, members sorted by name, numbers in their shortest double-precision form,
// <, > and & escaped inside strings.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quarn::bootstrap {

// The document as indented text, without a final newline.
std::string EncodeIndentedJSON(const nlohmann::json& doc);

}  // namespace quarn::bootstrap
