// The browser authorisation: the authorization-code flow with PKCE (RFC 7636, S256). The user
// approves on the server's authorization page; the browser is sent back to a loopback listener
// with the code, or the user pastes the final redirect URL when the browser runs elsewhere.
// Whichever comes first and carries the flow's state is exchanged for the user's access token.
// The whole wait is bounded, and no thread of the flow outlives the call; the browser the
// flow opened is the person's and is left running.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "auth/browser.hpp"
#include "auth/pkce.hpp"
#include "auth/prompter.hpp"
#include "base/context.hpp"
#include "base/duration.hpp"
#include "client/client.hpp"
#include "output/error.hpp"

namespace quarn::auth {

// How long the flow waits for the callback or the paste.
inline constexpr base::Duration loopbackTimeout = std::chrono::minutes(5);

// quarn is a public client: an identifier and no secret.
inline constexpr std::string_view oauthClientID = "quarn-cli";

// What a caller may change about the flow besides its arguments; tests shorten the wait and
// play the browser.
struct OAuthFlowOptions {
  base::Duration Timeout = loopbackTimeout;
  // Empty: openBrowser.
  BrowserOpener OpenBrowser{};
};

// Runs the whole flow against the server at c.BaseURL (c carries no token) and returns the
// access token. Instructions go to w when it is not null; the paste is read through p.
output::Result<std::string> runOAuthFlow(const base::Context& ctx, client::Client& c, Prompter& p,
                                         std::ostream* w, const OAuthFlowOptions& flow = {});

// "<server without trailing slashes>/oauth/authorize?" and the form-encoded parameters
// client_id, code_challenge, code_challenge_method, redirect_uri, response_type and state, in
// that (alphabetical) order.
std::string buildAuthorizeURL(std::string_view server, std::string_view redirectURI,
                              const PKCEPair& pkce, std::string_view state);

}  // namespace quarn::auth
