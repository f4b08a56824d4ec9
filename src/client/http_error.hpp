// Turning a failed HTTP answer into a coded error, and reading the server's retry delay.
#pragma once

#include <string>
#include <string_view>

#include "base/duration.hpp"
#include "base/time.hpp"
#include "output/error.hpp"

namespace quarn::client {

// At most this many bytes of the server's message are quoted in a mapped error.
inline constexpr size_t maxErrorMessageBytes = 512;

// The standard reason phrase of a status ("Not Found"); empty for a status without one.
std::string_view StatusText(int status);

// The code of a failed answer: AUTH_ERROR for 401 and 403, NOT_FOUND, CONFLICT, RATE_LIMITED
// for 404, 409, 429, VALIDATION_ERROR for any other 4xx, UNKNOWN for the rest.
output::Code mapStatusToCode(int status);

// The message cut to its first 512 bytes with "…(truncated)" appended when it is longer.
std::string cutMessage(std::string message);

// " (retry-after 2m0s)" for a positive delay, empty otherwise.
std::string retryAfterSuffix(base::Duration retryAfter);

// The coded error for an answer of status 400 or above: the server's own message (detail,
// title or message of its error body, else the body itself, else the reason phrase), cut to
// 512 bytes, and the retry delay when the server gave one.
output::Error mapHTTPError(std::string_view method, std::string_view path, int status,
                           std::string_view body, base::Duration retryAfter);

// The delay a "Retry-After" header asks for: whole seconds, or an HTTP-date from which the
// time left is counted against now. Zero when the value is absent, unusable or in the past.
base::Duration parseRetryAfter(std::string_view value, base::Time now = base::Time::Now());

}  // namespace quarn::client
