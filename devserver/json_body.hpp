// Reading request bodies the way the server's handlers need them, and the error that a handler
// raises to answer with a status and a JSON message. Keys are looked up without regard to
// letter case (an exact match wins); a member that is null counts as absent; a member of the
// wrong kind is refused with 400.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarn::devserver {

// Raised inside a handler; the dispatcher turns it into the answer {"message": message} with
// extra's members added. It never leaves the server.
struct ApiError : std::runtime_error {
  ApiError(int status, std::string message, nlohmann::json extra = nlohmann::json::object())
      : std::runtime_error(message), status(status), extra(std::move(extra)) {}
  int status;
  nlohmann::json extra;
};

// Ends the handler with the answer status and {"message": message}.
[[noreturn]] void ThrowApiError(int status, std::string message);

// The body as a JSON object; 400 for an empty body, malformed JSON, or any other kind of value.
nlohmann::json ParseObject(const std::string& body);

// The member named key, or nullptr when it is missing or null.
const nlohmann::json* Member(const nlohmann::json& object, std::string_view key);
// Whether the member is there at all, null included (a merge patch's null clears a field).
bool HasMember(const nlohmann::json& object, std::string_view key);

std::optional<std::string> TextMember(const nlohmann::json& object, std::string_view key);
std::optional<bool> BoolMember(const nlohmann::json& object, std::string_view key);
// Integers only: 5.0, "5" and numbers beyond the signed 64-bit range are refused.
std::optional<int64_t> IntMember(const nlohmann::json& object, std::string_view key);
std::optional<double> NumberMember(const nlohmann::json& object, std::string_view key);

// Decimal text of a signed 64-bit integer, nothing else.
std::optional<int64_t> ParseInt(std::string_view text);

}  // namespace quarn::devserver
