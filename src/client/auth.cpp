#include "client/client.hpp"

namespace quarn::client {

Result<LoginResponse> Client::Login(const base::Context& ctx, const LoginRequest& req) {
  LoginResponse out;
  if (auto st = Do(ctx, "POST", "/login", nullptr, req, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

Result<OAuthTokenResponse> Client::ExchangeOAuthCode(const base::Context& ctx,
                                                     const OAuthTokenRequest& req) {
  OAuthTokenResponse out;
  if (auto st = Do(ctx, "POST", "/oauth/token", nullptr, req, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

}  // namespace quarn::client
