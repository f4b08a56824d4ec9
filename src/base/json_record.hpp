// Records declare their JSON fields once, and both directions use that declaration:
//
//   struct Label { int64_t ID = 0; std::string Title; ... };
//   constexpr auto jsonFields(std::type_identity<Label>) {
//     return std::make_tuple(Field("id", &Label::ID), Field("title", &Label::Title),
//                            Field("description", &Label::Description, kOmitEmpty), ...);
//   }
//
// Writing: members in declaration order; an omit-empty member is left out when it is false,
// zero, empty text, an absent reference or optional, or an empty list or map; timestamps
// and nested records are never empty. Maps are written in ascending key order.
// Reading: keys match exactly first, then without regard to letter case; unknown keys are
// ignored; null resets a reference, optional, list or map and leaves anything else as it
// was; a value of the wrong kind (text for a number, a fraction for an integer) fails.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json_writer.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "output/error.hpp"

namespace quarn::base {

inline constexpr bool kOmitEmpty = true;

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  bool omitEmpty = false;
  constexpr Field(std::string_view k, M T::*m, bool omit = false)
      : key(k), member(m), omitEmpty(omit) {}
};

template <class T>
concept JsonRecord = requires {
  jsonFields(std::type_identity<T>{});
};

// ---- writing -------------------------------------------------------------------------

template <JsonRecord T>
void EncodeValue(JsonWriter& w, const T& record);

inline void EncodeValue(JsonWriter& w, bool v) { w.Bool(v); }
inline void EncodeValue(JsonWriter& w, int64_t v) { w.Int(v); }
inline void EncodeValue(JsonWriter& w, int v) { w.Int(v); }
inline void EncodeValue(JsonWriter& w, double v) { w.Double(v); }
inline void EncodeValue(JsonWriter& w, const std::string& v) { w.String(v); }
inline void EncodeValue(JsonWriter& w, const Time& v) { w.String(FormatRFC3339(v)); }

template <class V>
void EncodeValue(JsonWriter& w, const std::optional<V>& v);
template <class V>
void EncodeValue(JsonWriter& w, const std::shared_ptr<V>& v);
template <class V>
void EncodeValue(JsonWriter& w, const std::vector<V>& v);
template <class V>
void EncodeValue(JsonWriter& w, const std::map<std::string, V>& v);

template <class V>
void EncodeValue(JsonWriter& w, const std::optional<V>& v) {
  if (v) {
    EncodeValue(w, *v);
  } else {
    w.Null();
  }
}

template <class V>
void EncodeValue(JsonWriter& w, const std::shared_ptr<V>& v) {
  if (v) {
    EncodeValue(w, *v);
  } else {
    w.Null();
  }
}

template <class V>
void EncodeValue(JsonWriter& w, const std::vector<V>& v) {
  w.BeginArray();
  for (const auto& item : v) EncodeValue(w, item);
  w.EndArray();
}

template <class V>
void EncodeValue(JsonWriter& w, const std::map<std::string, V>& v) {
  // std::map keeps its keys in ascending byte order already.
  w.BeginObject();
  for (const auto& [key, item] : v) {
    w.Key(key);
    EncodeValue(w, item);
  }
  w.EndObject();
}

template <class V>
bool IsEmptyValue(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<V>) {
    return v == 0;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return v.empty();
  } else if constexpr (requires { v.has_value(); }) {
    return !v.has_value();
  } else if constexpr (requires { v.get(); }) {
    return v == nullptr;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;  // timestamps and nested records are never empty
  }
}

template <JsonRecord T>
void EncodeValue(JsonWriter& w, const T& record) {
  w.BeginObject();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& value = record.*(field.member);
              if (field.omitEmpty && IsEmptyValue(value)) return;
              w.Key(field.key);
              EncodeValue(w, value);
            }(),
            ...);
      },
      jsonFields(std::type_identity<T>{}));
  w.EndObject();
}

// The compact JSON text of a value.
template <class T>
std::string EncodeJson(const T& value) {
  JsonWriter w;
  EncodeValue(w, value);
  return w.Take();
}

// ---- reading -------------------------------------------------------------------------

using Json = nlohmann::json;

namespace detail {
std::string_view kindName(const Json& j);
output::Error wrongKind(const Json& j, std::string_view want);
// The member of an object for key: the exact key first, else the first key equal to it
// without regard to letter case; null when absent.
const Json* findMember(const Json& object, std::string_view key);
}  // namespace detail

template <JsonRecord T>
output::Status DecodeValue(const Json& j, T& out);

output::Status DecodeValue(const Json& j, bool& out);
output::Status DecodeValue(const Json& j, int64_t& out);
output::Status DecodeValue(const Json& j, int& out);
output::Status DecodeValue(const Json& j, double& out);
output::Status DecodeValue(const Json& j, std::string& out);
output::Status DecodeValue(const Json& j, Time& out);

template <class V>
output::Status DecodeValue(const Json& j, std::optional<V>& out);
template <class V>
output::Status DecodeValue(const Json& j, std::shared_ptr<V>& out);
template <class V>
output::Status DecodeValue(const Json& j, std::vector<V>& out);
template <class V>
output::Status DecodeValue(const Json& j, std::map<std::string, V>& out);

template <class V>
output::Status DecodeValue(const Json& j, std::optional<V>& out) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  V value{};
  if (out) value = *out;
  if (auto st = DecodeValue(j, value); !st) return st;
  out = std::move(value);
  return {};
}

template <class V>
output::Status DecodeValue(const Json& j, std::shared_ptr<V>& out) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  auto value = std::make_shared<V>();
  if (auto st = DecodeValue(j, *value); !st) return st;
  out = std::move(value);
  return {};
}

template <class V>
output::Status DecodeValue(const Json& j, std::vector<V>& out) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_array()) return output::Fail(detail::wrongKind(j, "array"));
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    V value{};
    if (auto st = DecodeValue(item, value); !st) return st;
    out.push_back(std::move(value));
  }
  return {};
}

template <class V>
output::Status DecodeValue(const Json& j, std::map<std::string, V>& out) {
  if (j.is_null()) {
    out.clear();
    return {};
  }
  if (!j.is_object()) return output::Fail(detail::wrongKind(j, "object"));
  for (const auto& [key, item] : j.items()) {
    V value{};
    if (auto it = out.find(key); it != out.end()) value = it->second;
    if (auto st = DecodeValue(item, value); !st) return st;
    out[key] = std::move(value);
  }
  return {};
}

template <JsonRecord T>
output::Status DecodeValue(const Json& j, T& out) {
  if (j.is_null()) return {};
  if (!j.is_object()) return output::Fail(detail::wrongKind(j, "object"));
  output::Status status;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (!status) return;
              const Json* member = detail::findMember(j, field.key);
              if (member == nullptr) return;
              if (auto st = DecodeValue(*member, out.*(field.member)); !st) {
                status = output::Fail(
                    output::Errorf("field {}: {}", Quote(field.key), st.error().message()));
              }
            }(),
            ...);
      },
      jsonFields(std::type_identity<T>{}));
  return status;
}

// Parses text as JSON, refusing nesting deeper than kMaxJsonDepth before building anything;
// the error reads like "invalid JSON: ...".
output::Result<Json> ParseJson(std::string_view text);

// Parses text and decodes it into out.
template <class T>
output::Status DecodeJson(std::string_view text, T& out) {
  auto doc = ParseJson(text);
  if (!doc) return output::Fail(std::move(doc.error()));
  return DecodeValue(*doc, out);
}

}  // namespace quarn::base
