// Reading the records that base/json_record.hpp declares: keys match exactly first, then
// without regard to letter case; unknown keys are ignored; null resets a reference, optional,
// list or map and leaves anything else as it was; a value of the wrong kind (text for a
// number, a fraction for an integer) fails.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.hpp"

namespace quarn::base {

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

// Parses text as JSON, refusing nesting deeper than kMaxJsonDepth and more than
// kMaxJsonElements values in arrays and objects before building anything; a syntax error
// reads like "invalid JSON: ...".
output::Result<Json> ParseJson(std::string_view text);

// Parses text and decodes it into out.
template <class T>
output::Status DecodeJson(std::string_view text, T& out) {
  QUARN_TRY(auto doc, ParseJson(text));
  return DecodeValue(doc, out);
}

}  // namespace quarn::base
