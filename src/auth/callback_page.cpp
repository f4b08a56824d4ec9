/*
 * Builds the small HTML pages that end a browser's visit to the callback. Each page fills the same
 * template with a heading and a fragment of HTML; the fragments are fixed text except for the
 * error message, which goes through htmlEscape first.
 */
#include "auth/callback_page.hpp"

#include <fmt/format.h>

namespace quarn::auth {

namespace {

// A fmt format string: the first slot is the heading, the second the body. A literal brace added
// here, say for a style rule, must be doubled.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>quarn</title>
</head>
<body style="font-family: system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; max-width: 32rem; margin: 4rem auto; padding: 0 1rem;">
<h1>{}</h1>
{}
</body>
</html>
)";

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Each input character is looked at once, so the "&" of a reference just written is not escaped
  // again: "a<b" becomes "a&lt;b".
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

CallbackPage renderCallbackPage(const std::optional<output::Error>& err) {
  if (!err) {
    return CallbackPage{200,
                        fmt::format(kPage, "quarn is authorized",
                                    "<p>You can close this tab and return to the terminal.</p>")};
  }
  // The message is only ever an argument to fmt::format, so braces in it are printed as they are.
  return CallbackPage{400,
                      fmt::format(kPage, "quarn: authorization failed",
                                  fmt::format("<p>{}</p>\n<p>You can close this tab and re-run "
                                              "<code>quarn init</code>.</p>",
                                              htmlEscape(err->message())))};
}

CallbackPage renderStrayCallbackPage() {
  return CallbackPage{
      400, fmt::format(kPage, "quarn: not this sign-in",
                       "<p>This page does not belong to the sign-in quarn is waiting for, so it "
                       "was ignored.</p>\n<p>Finish signing in from the link quarn printed in "
                       "the terminal.</p>")};
}

}  // namespace quarn::auth
