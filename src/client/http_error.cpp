#include "client/http_error.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json_decode.hpp"
#include "base/strings.hpp"
#include "client/types.hpp"

namespace quarn::client {

namespace {

// Fills what it can of the server's error body. A member of the wrong kind is skipped, not
// fatal: any text the server managed to send is worth showing.
KolvanoError decodeErrorBody(std::string_view body) {
  KolvanoError out;
  auto doc = base::ParseJson(body);
  if (!doc || !doc->is_object()) return out;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (const auto* member = base::detail::findMember(*doc, field.key)) {
                auto value = out.*(field.member);
                if (base::DecodeValue(*member, value)) out.*(field.member) = std::move(value);
              }
            }(),
            ...);
      },
      jsonFields(std::type_identity<KolvanoError>{}));
  return out;
}

std::string serverMessage(int status, std::string_view body) {
  KolvanoError e = decodeErrorBody(body);
  for (std::string_view candidate :
       {std::string_view(e.Detail), std::string_view(e.Title), std::string_view(e.Message), body}) {
    candidate = base::TrimSpace(candidate);
    if (!candidate.empty()) return std::string(candidate);
  }
  return std::string(StatusText(status));
}

}  // namespace

output::Code mapStatusToCode(int status) {
  switch (status) {
    case 401:
    case 403:
      return output::Code::AuthError;
    case 404:
      return output::Code::NotFound;
    case 409:
      return output::Code::Conflict;
    case 429:
      return output::Code::RateLimited;
    default:
      return status >= 400 && status <= 499 ? output::Code::ValidationError : output::Code::Unknown;
  }
}

std::string cutMessage(std::string message) {
  if (message.size() > maxErrorMessageBytes) {
    message.resize(maxErrorMessageBytes);
    message += "…(truncated)";
  }
  return message;
}

std::string retryAfterSuffix(base::Duration retryAfter) {
  if (retryAfter <= base::Duration::zero()) return "";
  return fmt::format(" (retry-after {})", base::FormatDuration(retryAfter));
}

output::Error mapHTTPError(std::string_view method, std::string_view path, int status,
                           std::string_view body, base::Duration retryAfter) {
  std::string text =
      fmt::format("{} {}: {} {}", method, path, status, cutMessage(serverMessage(status, body)));
  text += retryAfterSuffix(retryAfter);
  return output::Error(std::move(text)).WithCode(mapStatusToCode(status));
}

base::Duration parseRetryAfter(std::string_view value, base::Time now) {
  value = base::TrimSpace(value);
  if (value.empty()) return base::Duration::zero();
  int64_t seconds = 0;
  if (base::ParseInt64(value, seconds) && seconds >= 0 &&
      seconds <= std::numeric_limits<int32_t>::max()) {
    return std::chrono::seconds(seconds);
  }
  base::Time at;
  if (!base::ParseHTTPDate(value, at)) return base::Duration::zero();
  auto left = at.Sub(now);
  if (left <= base::Duration::zero()) return base::Duration::zero();
  // A date further away than the longest delay in seconds is as unusable as such a number
  // of seconds; it would not fit in the delay once rounded up either.
  if (left > std::chrono::seconds(std::numeric_limits<int32_t>::max())) {
    return base::Duration::zero();
  }
  // An HTTP-date names a whole second; counting up to the next whole second keeps the
  // reported delay readable ("2m0s") and never shorter than asked.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

}  // namespace quarn::client
