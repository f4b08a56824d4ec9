// The page the browser shows after it is sent back to the loopback listener.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::auth {

struct CallbackPage {
  int status = 200;
  std::string body{};
  // Content-Type "text/html; charset=utf-8" and Cache-Control "no-store" go with every page.
};

// 200 "quarn is authorized" without an error; 400 "quarn: authorization failed" showing the
// error's text, HTML-escaped, with it.
CallbackPage renderCallbackPage(const std::optional<output::Error>& err);

// 400 "quarn: not this sign-in": the callback's state is not that of the sign-in quarn waits
// for, which goes on waiting.
CallbackPage renderStrayCallbackPage();

// The text with &, <, >, " and ' written as character references.
std::string htmlEscape(std::string_view s);

}  // namespace quarn::auth
