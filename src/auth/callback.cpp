/*
 * Turns the query of an OAuth redirect into a CallbackResult. Both parsers share decodeFormQuery,
 * which keeps the pairs that decode and records the first fault: the strict one fails on that
 * fault, the lenient one drops it. callbackFromQuery then picks out the parameters, and
 * checkCallback decides whether the result is usable.
 */
#include "auth/callback.hpp"

#include "base/strings.hpp"
#include "client/http_error.hpp"

namespace quarn::auth {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

output::Result<std::string> unescapeComponent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside s: for "%4" alone, i + 2 equals the size 2, so the test fails
      // before any digit is read.
      if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) {
        return output::Fail(output::Errorf("invalid URL escape {}", base::Quote(s.substr(i, 3))));
      }
      // "%2B" gives 2 * 16 + 11 = 43, a literal "+"; skipping its digits keeps it from being read
      // again as a space.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The pairs that decode, and the first fault met on the others.
FormValues decodeFormQuery(std::string_view query, std::optional<output::Error>& firstErr) {
  FormValues values;
  for (const std::string& pair : base::Split(query, '&')) {
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    // Without "=", eq is npos and the whole pair becomes the key, with an empty value.
    const std::string_view rawKey = std::string_view(pair).substr(0, eq);
    const std::string_view rawValue =
        eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1);
    // Looks at the whole pair before decoding, so an escaped "%3B" passes in key or value.
    if (pair.find(';') != std::string::npos) {
      if (!firstErr) firstErr = output::Errorf("invalid semicolon separator in query");
      continue;
    }
    auto key = unescapeComponent(rawKey);
    // A failed key hands its error on to value, so the one check below covers both.
    auto value = key ? unescapeComponent(rawValue) : key;
    if (!value) {
      if (!firstErr) firstErr = value.error();
      continue;
    }
    values.emplace_back(std::move(*key), std::move(*value));
  }
  return values;
}

}  // namespace

std::string firstValue(const FormValues& q, std::string_view key) {
  for (const auto& [k, v] : q) {
    if (k == key) return v;
  }
  return {};
}

output::Result<FormValues> parseFormQuery(std::string_view query) {
  std::optional<output::Error> firstErr;
  FormValues values = decodeFormQuery(query, firstErr);
  if (firstErr) return output::Fail(std::move(*firstErr));
  return values;
}

FormValues parseFormQueryLenient(std::string_view query) {
  std::optional<output::Error> ignored;
  return decodeFormQuery(query, ignored);
}

CallbackResult callbackFromQuery(const FormValues& q) {
  CallbackResult r;
  r.code = firstValue(q, "code");
  r.state = firstValue(q, "state");
  const std::string error = firstValue(q, "error");
  if (!error.empty()) {
    std::string why = firstValue(q, "error_description");
    if (why.empty()) why = error;
    r.err = output::Errorf("authorization failed: {}", client::cutMessage(std::move(why)));
  }
  return r;
}

output::Result<CallbackResult> checkCallback(const CallbackResult& result) {
  // The error is tested first, since a refusal usually carries no code and would otherwise be
  // reported as a missing one.
  if (result.err) {
    return output::Fail(
        output::WrapAs(output::Code::AuthError, output::Error(*result.err), "{}", *result.err));
  }
  if (result.code.empty()) {
    return output::Fail(
        output::New(output::Code::AuthError, "no `code` returned from OAuth callback"));
  }
  return result;
}

CallbackResult parsePastedCallback(std::string_view raw) {
  std::string_view text = base::TrimSpace(raw);
  if (const size_t q = text.find('?'); q != std::string_view::npos) text = text.substr(q + 1);
  auto values = parseFormQuery(text);
  if (!values) {
    CallbackResult r;
    r.err = output::Wrapf(std::move(values.error()), "parse redirect URL");
    return r;
  }
  return callbackFromQuery(*values);
}

}  // namespace quarn::auth
