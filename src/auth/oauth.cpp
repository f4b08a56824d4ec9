#include "auth/oauth.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "auth/callback_server.hpp"
#include "auth/callback_wait.hpp"
#include "client/query.hpp"

namespace quarn::auth {

namespace {

// The browser opener runs beside the wait rather than before it, so neither the callback nor
// the paste prompt waits for it. The default opener returns as soon as it has started the
// person's browser, which is never waited for; an opener given by the caller is told through
// its context when the wait is over, and is waited for.
class OpenerRun {
 public:
  OpenerRun(const base::Context& parent, BrowserOpener open, std::string url)
      : ctx_(parent.WithCancel()) {
    try {
      thread_ = std::thread(
          [ctx = ctx_, open = std::move(open), url = std::move(url)] { open(ctx, url); });
    } catch (const std::system_error&) {
      // No browser then; the printed URL remains.
    }
  }
  ~OpenerRun() {
    ctx_.Cancel();
    if (thread_.joinable()) thread_.join();
  }
  OpenerRun(const OpenerRun&) = delete;
  OpenerRun& operator=(const OpenerRun&) = delete;

 private:
  base::Context ctx_;
  std::thread thread_;
};

}  // namespace

std::string buildAuthorizeURL(std::string_view server, std::string_view redirectURI,
                              const PKCEPair& pkce, std::string_view state) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  const client::Query query = {
      {"client_id", {std::string(oauthClientID)}},
      {"code_challenge", {pkce.Challenge}},
      {"code_challenge_method", {"S256"}},
      {"redirect_uri", {std::string(redirectURI)}},
      {"response_type", {"code"}},
      {"state", {std::string(state)}},
  };
  return std::string(server) + "/oauth/authorize?" + client::EncodeQuery(query);
}

namespace {

// Tells the user what is about to happen and how to finish when the browser is elsewhere.
void announceBrowserStep(std::ostream* w, std::string_view authURL) {
  if (w == nullptr) return;
  *w << "\n"
     << "Opening your browser to authorize quarn:\n"
     << "  " << authURL << "\n"
     << "\n"
     << "If the browser doesn't open, open the URL above in any browser. When it\n"
     << "runs on another machine, it ends on a 127.0.0.1 page that fails to load:\n"
     << "copy that page's full URL from the address bar and paste it below.\n"
     << "\n";
  w->flush();
}

}  // namespace

output::Result<std::string> runOAuthFlow(const base::Context& ctx, client::Client& c, Prompter& p,
                                         std::ostream* w, const OAuthFlowOptions& flow) {
  auto pkce = generatePKCE();
  if (!pkce) {
    return output::Fail(output::WrapAs(output::Code::Unknown, std::move(pkce.error()),
                                       "generate PKCE: {}", pkce.error()));
  }
  auto state = generateState();
  if (!state) {
    return output::Fail(output::WrapAs(output::Code::Unknown, std::move(state.error()),
                                       "generate state: {}", state.error()));
  }
  QUARN_TRY(auto listener, bindLoopbackListener());
  const std::string redirectURI = listener.RedirectURI();

  auto results = std::make_shared<ResultInbox>();
  // Destroying the server shuts it down, on every way out from here on.
  const std::unique_ptr<CallbackServer> server =
      newCallbackServer(std::move(listener), results, *state);
  QUARN_TRY_STATUS(server->Start());

  const std::string authURL = buildAuthorizeURL(c.BaseURL, redirectURI, *pkce, *state);
  announceBrowserStep(w, authURL);

  output::Result<CallbackResult> result;
  {
    OpenerRun opener(ctx, flow.OpenBrowser ? flow.OpenBrowser : BrowserOpener(openBrowser),
                     authURL);
    result = waitForCallback(ctx, *results, p, w, flow.Timeout);
  }
  if (!result) return output::Fail(std::move(result.error()));
  // The callback server has turned away callbacks of another state already; a pasted URL is
  // checked here, before anything is exchanged.
  if (result->state != *state) {
    return output::Fail(
        output::New(output::Code::AuthError, "state mismatch on OAuth callback (possible CSRF)"));
  }

  client::OAuthTokenRequest exchange;
  exchange.GrantType = "authorization_code";
  exchange.Code = result->code;
  exchange.ClientID = std::string(oauthClientID);
  exchange.RedirectURI = redirectURI;
  exchange.CodeVerifier = pkce->Verifier;
  QUARN_TRY(auto token, c.ExchangeOAuthCode(ctx, exchange));
  if (token.AccessToken.empty()) {
    return output::Fail(
        output::New(output::Code::AuthError, "OAuth token exchange returned empty access_token"));
  }
  return std::move(token.AccessToken);
}

}  // namespace quarn::auth
