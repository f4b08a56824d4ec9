/*
 * Posts credentials or an OAuth code and decodes the token answer; a failed request returns its
 * error, and an empty answer is not decoded, leaving the response default-constructed.
 */
#include "client/client.hpp"

namespace quarn::client {

Result<LoginResponse> Client::Login(const base::Context& ctx, const LoginRequest& req) {
  LoginResponse out;
  QUARN_TRY_STATUS(Do(ctx, "POST", "/login", nullptr, req, &out));
  return out;
}

Result<OAuthTokenResponse> Client::ExchangeOAuthCode(const base::Context& ctx,
                                                     const OAuthTokenRequest& req) {
  OAuthTokenResponse out;
  QUARN_TRY_STATUS(Do(ctx, "POST", "/oauth/token", nullptr, req, &out));
  return out;
}

}  // namespace quarn::client
