// The person's own token for the one command that needs to act as them (init, login): a token
// they already hold, a password login, or, by default, the browser authorisation. The token is
// only ever kept in memory.
#pragma once

#include <ostream>
#include <string>

#include "auth/oauth.hpp"
#include "auth/prompter.hpp"
#include "base/context.hpp"
#include "client/client.hpp"
#include "output/error.hpp"

namespace quarn::auth {

struct LoginOptions {
  std::string Token{};  // a token the user already holds; used unchanged when not empty
  bool UsePassword = false;
  std::string Username{};       // asked for on the password route when empty
  std::string Password{};       // asked for on the password route when empty
  std::string TOTP{};           // one-time passcode; never asked for
  std::ostream* Out = nullptr;  // the browser step's instructions; null: standard error
};

// The person's token. A given Token is returned at once. The password route is taken with
// UsePassword, or when Username and Password are both given; otherwise the browser
// authorisation runs (a username alone plays no part in it). c points at the server and has
// no token; p may be null, then a prompter over standard input is made.
output::Result<std::string> AcquireHumanToken(const base::Context& ctx, client::Client& c,
                                              const LoginOptions& opts, Prompter* p,
                                              const OAuthFlowOptions& flow = {});

}  // namespace quarn::auth
