// Opening the authorization page in the user's web browser. Whether it works is never an
// error: the URL is also printed for the user to open by hand.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"

namespace quarn::auth {

// Opens url somewhere a person can approve it, or does nothing. It should return when ctx
// ends.
using BrowserOpener = std::function<void(const base::Context& ctx, const std::string& url)>;

// The URL openers tried, in this order.
inline constexpr std::array<std::string_view, 3> kURLOpeners = {"xdg-open", "x-www-browser",
                                                                "www-browser"};

// Runs the first of kURLOpeners found on the search path with url as its only argument (no
// shell) and waits for it to end, or for ctx to end. Its standard error reaches the user's; its
// standard output is dropped, since standard output carries only the command's result.
void openBrowser(const base::Context& ctx, const std::string& url);

}  // namespace quarn::auth
