/*
 * Picks the source of a person's token in a fixed order: a token given in the options, then a
 * password login, then the browser flow. A given token returns before a prompter is made or a
 * request sent. The other two routes share one prompter, the caller's or one made here, and the
 * password route uses it only for fields left empty.
 */
#include "auth/login.hpp"

#include <iostream>
#include <memory>

#include "base/strings.hpp"

namespace quarn::auth {

namespace {

// Asks for what is missing of username ("Kolvano username: ", trimmed) and password
// ("Kolvano password: ", without echo, as typed), then logs in for a long-lived token.
output::Result<std::string> loginWithPassword(const base::Context& ctx, client::Client& c,
                                              const LoginOptions& opts, Prompter& p) {
  std::string username = opts.Username;
  if (username.empty()) {
    auto answer = p.ReadLine("Kolvano username: ");
    if (!answer) {
      return output::Fail(output::WrapAs(output::Code::AuthError, std::move(answer.error()),
                                         "read username: {}", answer.error()));
    }
    username = std::string(base::TrimSpace(*answer));
  }
  std::string password = opts.Password;
  if (password.empty()) {
    auto answer = p.ReadPassword("Kolvano password: ");
    if (!answer) {
      return output::Fail(output::WrapAs(output::Code::AuthError, std::move(answer.error()),
                                         "read password: {}", answer.error()));
    }
    password = std::move(*answer);
  }
  // Checked after trimming, so a username of blanks alone is refused here, before any request is
  // sent.
  if (username.empty() || password.empty()) {
    return output::Fail(output::New(output::Code::AuthError,
                                    "username and password are required for password login"));
  }

  client::LoginRequest req;
  req.Username = std::move(username);
  req.Password = std::move(password);
  req.TOTPPasscode = opts.TOTP;
  req.LongToken = true;
  QUARN_TRY(auto resp, c.Login(ctx, req));
  // A login can succeed and still carry no token; without this check the caller would take an
  // empty string for a valid one.
  if (resp.Token.empty()) {
    return output::Fail(output::New(output::Code::AuthError, "login returned empty token"));
  }
  return std::move(resp.Token);
}

}  // namespace

output::Result<std::string> AcquireHumanToken(const base::Context& ctx, client::Client& c,
                                              const LoginOptions& opts, Prompter* p,
                                              const OAuthFlowOptions& flow) {
  if (!opts.Token.empty()) return opts.Token;
  // Declared outside the branch because p may point into it until the chosen route returns.
  std::unique_ptr<StdPrompter> own;
  if (p == nullptr) {
    own = NewStdPrompter();
    p = own.get();
  }
  std::ostream* out = opts.Out != nullptr ? opts.Out : &std::cerr;
  if (opts.UsePassword || (!opts.Username.empty() && !opts.Password.empty())) {
    return loginWithPassword(ctx, c, opts, *p);
  }
  return runOAuthFlow(ctx, c, *p, out, flow);
}

}  // namespace quarn::auth
