/*
 * Turns one parameter list into two things that must agree: the JSON Schema a client is shown and
 * the check its calls go through. WriteTool writes the tool's object and leaves the schema to
 * writeInputSchema, while CheckArguments looks at the member names first and then has valueOf
 * convert each argument that is present. A new ParamKind needs a case in typeName,
 * writeInputSchema and valueOf together, or the schema would offer what the check refuses. Nothing
 * is kept between calls.
 */
#include "mcp/tool.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/strings.hpp"

namespace quarn::mcp {

namespace {

const char* typeName(ParamKind kind) {
  switch (kind) {
    case ParamKind::String:
      return "string";
    case ParamKind::Integer:
      return "integer";
    case ParamKind::Boolean:
      return "boolean";
    // Both list kinds share one schema type; what sets them apart is the "items" member that
    // writeInputSchema adds.
    case ParamKind::StringList:
    case ParamKind::ObjectList:
      return "array";
  }
  return "string";
}

void writeEnum(base::JsonWriter& w, const std::vector<std::string>& values) {
  // An empty list means that any value will do, so the key is left out: an empty "enum" in JSON
  // Schema would match no value at all.
  if (values.empty()) return;
  w.Key("enum");
  w.BeginArray();
  for (const auto& v : values) w.String(v);
  w.EndArray();
}

void writeInputSchema(base::JsonWriter& w, const Tool& tool) {
  w.BeginObject();
  w.Key("type");
  w.String("object");
  w.Key("properties");
  w.BeginObject();
  for (const auto& p : tool.params) {
    w.Key(p.name);
    w.BeginObject();
    w.Key("type");
    w.String(typeName(p.kind));
    if (!p.description.empty()) {
      w.Key("description");
      w.String(p.description);
    }
    if (p.kind == ParamKind::StringList) {
      w.Key("items");
      w.BeginObject();
      w.Key("type");
      w.String("string");
      // The enumeration belongs inside "items", where it limits each element; beside "type" it
      // would be compared with the whole array.
      writeEnum(w, p.enumValues);
      w.EndObject();
    } else if (p.kind == ParamKind::ObjectList) {
      w.Key("items");
      // itemsSchema is JSON text already, so it goes in raw and must hold one complete JSON value.
      w.Raw(p.itemsSchema);
    } else {
      writeEnum(w, p.enumValues);
    }
    w.EndObject();
  }
  w.EndObject();
  // "required" is written only when it has a name to list, because JSON Schema draft 4 does not
  // allow an empty array there.
  bool anyRequired = false;
  for (const auto& p : tool.params) anyRequired = anyRequired || p.required;
  if (anyRequired) {
    w.Key("required");
    w.BeginArray();
    for (const auto& p : tool.params) {
      if (p.required) w.String(p.name);
    }
    w.EndArray();
  }
  w.Key("additionalProperties");
  w.Bool(false);
  w.EndObject();
}

output::Error invalid(std::string_view name, std::string_view what) {
  return output::New(Code::ValidationError, "argument {} must be {}", base::Quote(name), what);
}

output::Result<Value> valueOf(const Param& p, const nlohmann::json& v) {
  switch (p.kind) {
    case ParamKind::String:
      if (!v.is_string()) return Fail(invalid(p.name, "a string"));
      return Value(v.get<std::string>());
    case ParamKind::Boolean:
      if (!v.is_boolean()) return Fail(invalid(p.name, "a boolean"));
      return Value(v.get<bool>());
    case ParamKind::Integer: {
      // nlohmann counts unsigned numbers as integers too; those above int64 do not fit.
      if (v.is_number_unsigned()) {
        // The comparison is done unsigned: 9223372036854775807 passes, while 9223372036854775808
        // leaves the chain and ends at the error below. It must not reach the signed branch, whose
        // test also holds for unsigned numbers and whose conversion would wrap to a negative
        // value.
        if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return Value(static_cast<int64_t>(v.get<uint64_t>()));
        }
      } else if (v.is_number_integer()) {
        return Value(v.get<int64_t>());
      } else if (v.is_number_float()) {
        // JSON Schema counts 3.0 as an integer.
        double d = v.get<double>();
        // The bound sits just under 2^63 (about 9.223e18), since casting a double outside int64 is
        // undefined. 3.5 and NaN fail the trunc comparison; infinity passes it and is stopped by
        // the bound.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return Value(static_cast<int64_t>(d));
      }
      return Fail(invalid(p.name, "an integer"));
    }
    case ParamKind::StringList: {
      if (!v.is_array()) return Fail(invalid(p.name, "an array of strings"));
      std::vector<std::string> items;
      for (const auto& item : v) {
        if (!item.is_string()) return Fail(invalid(p.name, "an array of strings"));
        items.push_back(item.get<std::string>());
      }
      return Value(std::move(items));
    }
    case ParamKind::ObjectList: {
      if (!v.is_array()) return Fail(invalid(p.name, "an array of objects"));
      // Elements are only checked to be objects; they are not compared with itemsSchema.
      for (const auto& item : v) {
        if (!item.is_object()) return Fail(invalid(p.name, "an array of objects"));
      }
      // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
      // throw out of a function that reports failures as values.
      return Value(JsonText{v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    }
  }
  return Fail(invalid(p.name, "a string"));
}

}  // namespace

void WriteTool(base::JsonWriter& w, const Tool& tool) {
  w.BeginObject();
  w.Key("name");
  w.String(tool.name);
  w.Key("title");
  w.String(tool.title);
  w.Key("description");
  w.String(tool.description);
  w.Key("inputSchema");
  writeInputSchema(w, tool);
  w.Key("annotations");
  w.BeginObject();
  w.Key("title");
  w.String(tool.title);
  w.Key("readOnlyHint");
  w.Bool(tool.annotations.readOnly);
  // The protocol gives these two hints a meaning only for tools that are not read-only, so they
  // are left out otherwise.
  if (!tool.annotations.readOnly) {
    w.Key("destructiveHint");
    w.Bool(tool.annotations.destructive);
    w.Key("idempotentHint");
    w.Bool(tool.annotations.idempotent);
  }
  // The tools reach one configured project, not the open world.
  w.Key("openWorldHint");
  w.Bool(false);
  w.EndObject();
  w.EndObject();
}

output::Result<std::vector<Argument>> CheckArguments(const Tool& tool,
                                                     const nlohmann::json& arguments) {
  if (!arguments.is_null() && !arguments.is_object()) {
    return Fail(output::New(Code::ValidationError, "arguments must be an object"));
  }
  if (arguments.is_object()) {
    for (const auto& [name, value] : arguments.items()) {
      // Nulls are skipped before the name is looked up, so a null member passes even under an
      // unknown name.
      if (value.is_null()) continue;
      bool known = false;
      for (const auto& p : tool.params) known = known || p.name == name;
      if (!known) {
        return Fail(output::New(Code::ValidationError, "unknown argument {} for {}",
                                base::Quote(name), tool.name));
      }
    }
  }
  std::vector<Argument> args;
  for (const auto& p : tool.params) {
    const nlohmann::json* v = nullptr;
    if (arguments.is_object()) {
      // Points into the caller's arguments, so nothing is copied before valueOf; a null member
      // leaves v unset and is treated like a missing one.
      if (auto it = arguments.find(p.name); it != arguments.end() && !it->is_null()) v = &*it;
    }
    if (v == nullptr) {
      if (p.required) {
        return Fail(output::New(Code::ValidationError, "missing required argument {} for {}",
                                base::Quote(p.name), tool.name));
      }
      continue;
    }
    QUARN_TRY(auto value, valueOf(p, *v));
    // The Argument keeps a pointer into tool.params, so the result is usable only while the tool
    // lives and its params are not changed.
    args.push_back({&p, std::move(value)});
  }
  return args;
}

}  // namespace quarn::mcp
