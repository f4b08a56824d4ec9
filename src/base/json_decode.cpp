/*
 * Turns JSON text into a tree and the tree's scalar values into C++ ones. Text passes the depth
 * and element limits before the parser sees it; each scalar overload then leaves its target alone
 * on null and reports a value of another kind as an error. Targets are assigned only after the
 * checks pass, so a failed scalar decode keeps the old value.
 */
#include "base/json_decode.hpp"

#include <cmath>
#include <limits>

#include "base/json_depth.hpp"

namespace quarn::base {

namespace detail {

std::string_view kindName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

output::Error wrongKind(const Json& j, std::string_view want) {
  return output::Errorf("cannot unmarshal {} into {}", kindName(j), want);
}

const Json* findMember(const Json& object, std::string_view key) {
  // With no exact match the object's own order decides, which is ascending by key in nlohmann's
  // default map: for "id", a document holding both "Id" and "ID" yields "ID".
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (const auto& [k, v] : object.items()) {
    if (EqualFold(k, key)) return &v;
  }
  return nullptr;
}

}  // namespace detail

output::Status DecodeValue(const Json& j, bool& out) {
  if (j.is_null()) return {};
  if (!j.is_boolean()) return output::Fail(detail::wrongKind(j, "bool"));
  out = j.get<bool>();
  return {};
}

output::Status DecodeValue(const Json& j, int64_t& out) {
  if (j.is_null()) return {};
  // is_number_integer is also true for unsigned numbers, which need the range check below. The
  // parser stores non-negative integers as unsigned, so 5 takes that branch and -5 this one.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return {};
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      out = static_cast<int64_t>(u);
      return {};
    }
    return output::Fail(output::Errorf("number {} overflows int64", u));
  }
  if (j.is_number_float()) {
    return output::Fail(output::Errorf("cannot unmarshal number {} into int64", j.dump()));
  }
  return output::Fail(detail::wrongKind(j, "int64"));
}

output::Status DecodeValue(const Json& j, int& out) {
  // Null must be caught here: the int64 overload would accept it and leave wide at 0, which would
  // then overwrite out.
  if (j.is_null()) return {};
  int64_t wide = 0;
  if (auto st = DecodeValue(j, wide); !st) return st;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return output::Fail(output::Errorf("number {} overflows int", wide));
  }
  out = static_cast<int>(wide);
  return {};
}

output::Status DecodeValue(const Json& j, double& out) {
  if (j.is_null()) return {};
  // Integers are accepted too, so 3 decodes as 3.0.
  if (!j.is_number()) return output::Fail(detail::wrongKind(j, "float64"));
  out = j.get<double>();
  return {};
}

output::Status DecodeValue(const Json& j, std::string& out) {
  if (j.is_null()) return {};
  if (!j.is_string()) return output::Fail(detail::wrongKind(j, "string"));
  out = j.get_ref<const std::string&>();
  return {};
}

output::Status DecodeValue(const Json& j, Time& out) {
  if (j.is_null()) return {};
  if (!j.is_string()) return output::Fail(detail::wrongKind(j, "time"));
  QUARN_TRY(auto t, ParseRFC3339(j.get_ref<const std::string&>()));
  out = t;
  return {};
}

output::Result<Json> ParseJson(std::string_view text) {
  QUARN_TRY_STATUS(CheckJsonBounds(text));
  // A NUL byte is never JSON text; nlohmann would take it for the end of the input.
  if (text.find('\0') != std::string_view::npos) {
    return output::Fail(output::Error("invalid JSON: a NUL byte is not JSON text"));
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // The base class also covers numbers too large for a double, such as 1e999, which nlohmann
    // reports as out of range and not as a syntax error.
    return output::Fail(output::Errorf("invalid JSON: {}", e.what()));
  }
}

}  // namespace quarn::base
