/*
 * Turns request bodies into checked C++ values, and unusable input into an ApiError with status
 * 400. A handler gets an object from ParseObject, then asks the typed readers for single members;
 * these go through Member, which drops the nulls that rawMember finds, while HasMember keeps them.
 * Pointers handed out point into the caller's object, so it must outlive them. ParseInt stands
 * apart: it reads plain text and leaves the refusal to its caller.
 */
#include "devserver/json_body.hpp"

#include <fmt/format.h>

#include <charconv>

namespace quarn::devserver {

void ThrowApiError(int status, std::string message) { throw ApiError(status, std::move(message)); }

nlohmann::json ParseObject(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    ThrowApiError(400, "the request body must be a JSON object");
  }
  // Without exceptions a syntax error comes back as a discarded value, so it becomes a 400 here
  // instead of a parse_error leaving the function.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) ThrowApiError(400, "the request body is not valid JSON");
  if (!parsed.is_object()) ThrowApiError(400, "the request body must be a JSON object");
  return parsed;
}

namespace {

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] void wrongKind(std::string_view key, std::string_view want) {
  ThrowApiError(400, fmt::format("invalid value for \"{}\": expected {}", key, want));
}

}  // namespace

namespace {

const nlohmann::json* rawMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = nullptr;
  if (auto it = object.find(std::string(key)); it != object.end()) {
    found = &*it;
  } else {
    // Keys are visited in sorted order, so with "TITLE" and "Title" present and no exact match,
    // "title" finds "TITLE".
    for (auto it2 = object.begin(); it2 != object.end(); ++it2) {
      if (equalFold(it2.key(), key)) {
        found = &*it2;
        break;
      }
    }
  }
  return found;
}

}  // namespace

const nlohmann::json* Member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = rawMember(object, key);
  if (found == nullptr || found->is_null()) return nullptr;
  return found;
}

bool HasMember(const nlohmann::json& object, std::string_view key) {
  return rawMember(object, key) != nullptr;
}

std::optional<std::string> TextMember(const nlohmann::json& object, std::string_view key) {
  const auto* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) wrongKind(key, "a string");
  return v->get<std::string>();
}

std::optional<bool> BoolMember(const nlohmann::json& object, std::string_view key) {
  const auto* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) wrongKind(key, "true or false");
  return v->get<bool>();
}

std::optional<int64_t> IntMember(const nlohmann::json& object, std::string_view key) {
  const auto* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  // The parser stores 5 as unsigned, -5 as signed and 5.0 as floating point. 9223372036854775808
  // still fits unsigned, so it is refused here before the cast could turn it negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) wrongKind(key, "a 64-bit integer");
    return static_cast<int64_t>(u);
  }
  if (!v->is_number_integer()) wrongKind(key, "an integer");
  return v->get<int64_t>();
}

std::optional<double> NumberMember(const nlohmann::json& object, std::string_view key) {
  const auto* v = Member(object, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number()) wrongKind(key, "a number");
  return v->get<double>();
}

std::optional<int64_t> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t start = text.front() == '+' ? 1 : 0;
  int64_t v = 0;
  const auto* first = text.data() + start;
  const auto* last = text.data() + text.size();
  // from_chars takes a minus but no plus, so one plus is skipped above: "+5" gives 5, while "+",
  // "++5" and "+-5" are refused.
  if (first == last || *first == '+' || (start == 1 && *first == '-')) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // A stop before the end, as in "12x", or a value out of range counts as no number.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

}  // namespace quarn::devserver
