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
// Reading is in base/json_decode.hpp, which only the sources that decode include (it brings in
// nlohmann's JSON library).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

}  // namespace quarn::base
