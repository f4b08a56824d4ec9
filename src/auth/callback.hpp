// What comes back from the authorization page, by the browser's redirect to the loopback
// listener or pasted by the user: the code and state, or the authorization server's refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/error.hpp"

namespace quarn::auth {

struct CallbackResult {
  std::string code{};
  std::string state{};
  // Set when the authorization server reported a failure or the pasted text is not decodable.
  std::optional<output::Error> err{};
};

// Decoded query parameters in the order they appeared.
using FormValues = std::vector<std::pair<std::string, std::string>>;

// The first value of the parameter, empty when absent.
std::string firstValue(const FormValues& q, std::string_view key);

// Decodes an HTML-form query ("a=1&b=x+y%21"): "+" is a space, "%XX" a byte. A malformed
// escape or a ";" in a key fails with the first such fault; empty pairs are skipped.
output::Result<FormValues> parseFormQuery(std::string_view query);

// The pairs of an HTML-form query that decode, in order; the faulty ones parseFormQuery would
// fail on are left out, so a stray fault cannot hide the rest of a browser's redirect.
FormValues parseFormQueryLenient(std::string_view query);

// code and state from their parameters; a non-empty `error` makes err
// "authorization failed: <error_description, else error>".
CallbackResult callbackFromQuery(const FormValues& q);

// The result when it carries a code and no error; otherwise an AUTH_ERROR saying why.
output::Result<CallbackResult> checkCallback(const CallbackResult& result);

// The query of a pasted redirect URL (what follows the first "?"), or the whole text when it
// has no "?", so a bare query works too. Scheme, host, port and path play no part.
CallbackResult parsePastedCallback(std::string_view raw);

}  // namespace quarn::auth
