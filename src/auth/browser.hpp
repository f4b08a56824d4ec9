// Opening the authorization page in the user's web browser. Whether it works is never an
// error: the URL is also printed for the user to open by hand.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"

namespace quarn::auth {

// Opens url somewhere a person can approve it, or does nothing. It runs beside the wait for
// the callback and the paste, and should return when ctx ends.
using BrowserOpener = std::function<void(const base::Context& ctx, const std::string& url)>;

// The URL openers tried, in this order.
inline constexpr std::array<std::string_view, 3> kURLOpeners = {"xdg-open", "x-www-browser",
                                                                "www-browser"};

// Starts the first of kURLOpeners found on the search path with url as its only argument (no
// shell) and returns at once. The opener may stay in the foreground for as long as the browser
// it started runs (x-www-browser, a terminal browser), and the browser is the person's: it
// runs in a session of its own, is never signalled or waited for, and may outlive quarn. Its
// output is discarded, so it cannot land in the middle of the paste prompt; the printed URL
// is the fallback when it fails.
void openBrowser(const base::Context& ctx, const std::string& url);

}  // namespace quarn::auth
