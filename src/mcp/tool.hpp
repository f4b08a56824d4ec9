// A tool as the MCP server offers it: name, descriptions, the parameters its JSON Schema is
// written from, and annotations. Also the check of a call's arguments against the
// parameters, which turns them into typed values.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>
#include <vector>

#include "base/json_writer.hpp"
#include "output/error.hpp"

namespace quarn::mcp {

// ObjectList is an array of JSON objects whose schema the parameter gives (itemsSchema); its
// value reaches the tool as the array's JSON text.
enum class ParamKind { String, Integer, Boolean, StringList, ObjectList };

struct Param {
  std::string name{};
  ParamKind kind = ParamKind::String;
  std::string description{};
  // Values to offer; for a list, the values of its elements. Empty: any.
  std::vector<std::string> enumValues{};
  bool required = false;
  // For ObjectList: the JSON Schema of one element, as JSON text.
  std::string itemsSchema{};
};

// What a host may assume about a tool; see the protocol's tool annotations.
struct Annotations {
  bool readOnly = false;
  bool destructive = false;
  bool idempotent = false;
};

struct Tool {
  std::string name{};
  std::string title{};
  std::string description{};
  std::vector<Param> params{};
  Annotations annotations{};
};

// The JSON text of an ObjectList argument.
struct JsonText {
  std::string text;
};

using Value = std::variant<std::string, int64_t, bool, std::vector<std::string>, JsonText>;

// One argument of a call, in the order of the tool's parameters.
struct Argument {
  const Param* param;
  Value value;
};

// What a tool call gives: a text, and an object for structuredContent (JSON text, empty for
// none). An error result carries the error's text.
struct ToolResult {
  bool isError = false;
  std::string text{};
  std::string structured{};
};

// Writes the tool as an element of the tools/list answer.
void WriteTool(base::JsonWriter& w, const Tool& tool);

// The arguments object of a call (null when absent) checked against the tool's parameters:
// an unknown member, a missing required one or a value of the wrong kind is a
// VALIDATION_ERROR. Null members count as absent. Values are not checked against the
// offered enumerations: the command decides what it accepts, aliases included.
output::Result<std::vector<Argument>> CheckArguments(const Tool& tool,
                                                     const nlohmann::json& arguments);

}  // namespace quarn::mcp
