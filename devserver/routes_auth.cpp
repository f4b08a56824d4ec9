// Public description, sign-in (password, OAuth with PKCE), the caller's bots and tokens.
#include <fmt/format.h>

#include "devserver/json_body.hpp"
#include "devserver/paging.hpp"
#include "devserver/pkce.hpp"
#include "devserver/records.hpp"
#include "devserver/routes.hpp"

namespace quarn::devserver {

namespace {

using nlohmann::json;

constexpr auto kOAuthCodeLifetime = std::chrono::minutes(10);
// Typed in seconds because oauthToken sends its count() as "expires_in".
constexpr auto kOAuthTokenLifetime = std::chrono::seconds(3600);

// Fixed values except for frontend_url, which comes from the store.
Reply info(Call& c) {
  return Reply{.body = json{
                   {"version", "v0.24.1-dev"},
                   {"frontend_url", c.store.frontend_url},
                   {"motd", ""},
                   {"link_sharing_enabled", true},
                   {"registration_enabled", false},
                   {"auth",
                    {{"local", {{"enabled", true}}},
                     {"openid_connect", {{"enabled", false}, {"providers", json::array()}}}}},
               }};
}

// Trades a username and password, plus a TOTP passcode where the account has one, for a new token.
// Absent members count as empty strings, so a missing password and an empty one both get the same
// 400.
Reply login(Call& c) {
  const json body = c.Body();
  const std::string username = TextMember(body, "username").value_or("");
  const std::string password = TextMember(body, "password").value_or("");
  const std::string totp = TextMember(body, "totp_passcode").value_or("");
  const bool long_token = BoolMember(body, "long_token").value_or(false);
  if (username.empty() || password.empty())
    ThrowApiError(400, "username and password are required");
  const User* u = c.store.FindUserByName(username);
  // A user with no stored password cannot sign in here, and an unknown name gets the same answer
  // as a wrong password.
  if (u == nullptr || u->password.empty() || u->password != password) {
    ThrowApiError(401, "wrong username or password");
  }
  // Reached only once the password matched. The two messages differ so that a client can tell when
  // to ask for a passcode from when the one it sent was wrong.
  if (!u->totp_passcode.empty()) {
    if (totp.empty()) ThrowApiError(401, "a TOTP passcode is required for this account");
    if (totp != u->totp_passcode) ThrowApiError(401, "invalid TOTP passcode");
  }
  // Both branches are converted to seconds so that the conditional has one type: 30 days is
  // 2592000 s, 2 hours is 7200 s.
  const auto lifetime = long_token ? std::chrono::seconds(std::chrono::days(30))
                                   : std::chrono::seconds(std::chrono::hours(2));
  const Token& t =
      c.store.IssueToken(u->id, "login", std::nullopt, c.now + lifetime, TokenOrigin::Login);
  return Reply{.body = json{{"token", t.text}}};
}

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string queryEscape(std::string_view s) {
  std::string out;
  // Read as unsigned char so that a byte above 127 formats as two hex digits: 0xC3 gives "%C3",
  // where a signed char would be negative.
  for (unsigned char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += fmt::format("%{:02X}", ch);
    }
  }
  return out;
}

// Appends q to uri as query parameters, escaping names and values but leaving uri itself
// untouched. The content type is set so that the empty body is not sent as JSON.
Reply redirectTo(const std::string& uri,
                 const std::vector<std::pair<std::string, std::string>>& q) {
  std::string location = uri;
  char sep = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : q) {
    location += sep;
    location += queryEscape(k) + "=" + queryEscape(v);
    sep = '&';
  }
  return Reply{.status = 302, .headers = {{"Location", location}}, .content_type = "text/plain"};
}

// The padding character "=" is not accepted, and an empty string is refused.
bool isBase64URL(std::string_view s) {
  for (char ch : s) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
          ch == '-' || ch == '_')) {
      return false;
    }
  }
  return !s.empty();
}

// The authorization page approves at once on behalf of the signed-in person and sends the
// browser back to redirect_uri with a code, or with error and error_description.
Reply authorize(Call& c) {
  // These two checks throw instead of redirecting, because until redirect_uri is accepted there is
  // nowhere to send the browser. Later failures go through refuse.
  const std::string redirect_uri = c.Param("redirect_uri");
  if (redirect_uri.empty()) ThrowApiError(400, "redirect_uri is required");
  if (!redirect_uri.starts_with("http://") && !redirect_uri.starts_with("https://")) {
    ThrowApiError(400, "redirect_uri must be an http or https URL");
  }
  std::vector<std::pair<std::string, std::string>> q;
  const std::string state = c.Param("state");
  // Reports a failure to the client through the browser. The state is sent back unchanged, as on
  // success, so the client can match the answer to its request; it is left out when the request
  // had none.
  auto refuse = [&](const std::string& error, const std::string& description) {
    std::vector<std::pair<std::string, std::string>> out = {{"error", error},
                                                            {"error_description", description}};
    if (!state.empty()) out.emplace_back("state", state);
    return redirectTo(redirect_uri, out);
  };
  if (c.Param("response_type") != "code") {
    return refuse("unsupported_response_type", "response_type must be code");
  }
  const std::string client_id = c.Param("client_id");
  if (client_id.empty()) return refuse("invalid_request", "client_id is required");
  if (c.Param("code_challenge_method") != "S256") {
    return refuse("invalid_request", "code_challenge_method must be S256");
  }
  const std::string challenge = c.Param("code_challenge");
  // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url: 256 bits at 6 per
  // character need 43 characters.
  if (challenge.size() != 43 || !isBase64URL(challenge)) {
    return refuse("invalid_request", "code_challenge must be 43 characters of base64url");
  }
  // An error set in the store replaces the approval. It comes after the parameter checks, so a
  // malformed request still gets its own error.
  if (!c.store.oauth_error.empty()) {
    return refuse(c.store.oauth_error, c.store.oauth_error_description);
  }
  int64_t approver = c.store.oauth_user_id;
  // With no user chosen in the store, the first one in the order of rows that is not a bot
  // approves.
  if (approver == 0) {
    for (const auto& [id, u] : c.store.users.rows) {
      if (u.bot_owner_id == 0) {
        approver = id;
        break;
      }
    }
  }
  // Covers both a store without such a user and an oauth_user_id that names no existing one.
  if (approver == 0 || c.store.users.Find(approver) == nullptr) {
    return refuse("access_denied", "no one is signed in");
  }
  const std::string code = RandomHex(16);
  // The grant keeps what this request claimed, so that oauthToken can demand the same client_id
  // and redirect_uri and a verifier that fits the challenge.
  c.store.oauth_codes[code] =
      OAuthGrant{client_id, challenge, redirect_uri, approver, c.now + kOAuthCodeLifetime};
  q.emplace_back("code", code);
  if (!state.empty()) q.emplace_back("state", state);
  return redirectTo(redirect_uri, q);
}

// Fails with status 400 and hands the error code and its description to ApiError as JSON members.
// Being noreturn, it lets callers go on as if the check had passed, with no return after it.
[[noreturn]] void oauthFail(const std::string& error, const std::string& message) {
  throw ApiError(400, message, json{{"error", error}, {"error_description", message}});
}

// Exchanges an authorization code for an access token. A code is good for one attempt only:
// a failed exchange spends it too.
Reply oauthToken(Call& c) {
  const json body = c.Body();
  const std::string grant_type = TextMember(body, "grant_type").value_or("");
  // Checked before the code is looked up, so a wrong grant_type does not spend the code.
  if (grant_type != "authorization_code") {
    oauthFail("unsupported_grant_type", fmt::format("unsupported grant_type \"{}\"", grant_type));
  }
  const std::string code = TextMember(body, "code").value_or("");
  const std::string client_id = TextMember(body, "client_id").value_or("");
  const std::string redirect_uri = TextMember(body, "redirect_uri").value_or("");
  const std::string verifier = TextMember(body, "code_verifier").value_or("");
  auto it = c.store.oauth_codes.find(code);
  if (code.empty() || it == c.store.oauth_codes.end()) {
    oauthFail("invalid_grant", "the authorization code is invalid or has expired");
  }
  // Copied, not referenced, because the erase on the next line destroys the stored grant. Erasing
  // before the checks is what makes a failed attempt spend the code.
  const OAuthGrant grant = it->second;
  c.store.oauth_codes.erase(it);
  // A code is still good at the very instant it expires. The message is the same as for an unknown
  // code.
  if (grant.expires < c.now) {
    oauthFail("invalid_grant", "the authorization code is invalid or has expired");
  }
  if (client_id != grant.client_id) {
    oauthFail("invalid_grant", "client_id does not match the authorization request");
  }
  if (redirect_uri != grant.redirect_uri) {
    oauthFail("invalid_grant", "redirect_uri does not match the authorization request");
  }
  if (verifier.empty()) oauthFail("invalid_request", "code_verifier is required");
  // The challenge was sent with the authorization request and the verifier only now; hashing the
  // verifier again shows that both come from the same client.
  if (S256Challenge(verifier) != grant.code_challenge) {
    oauthFail("invalid_grant", "code_verifier does not match the code challenge");
  }
  // The token belongs to the user who approved the request, taken from the grant and not from the
  // body.
  const Token& t = c.store.IssueToken(grant.user_id, "oauth", std::nullopt,
                                      c.now + kOAuthTokenLifetime, TokenOrigin::OAuth);
  return Reply{.body = json{{"access_token", t.text},
                            {"token_type", "bearer"},
                            {"expires_in", kOAuthTokenLifetime.count()}}};
}

Reply routeTable(Call& c) { return Reply{.body = c.store.route_table}; }

// Needs c.user to name an existing user, since the result of Find is dereferenced directly.
Reply currentUser(Call& c) { return Reply{.body = UserJSON(*c.store.users.Find(c.user))}; }

// Accepts "bot-" plus at least one character, the first of which must be a lowercase letter or
// digit: "bot-a.1" passes, while "bot-", "bot-.a" and "bot-A" do not.
bool validBotName(std::string_view name) {
  if (!name.starts_with("bot-") || name.size() == 4) return false;
  for (size_t i = 4; i < name.size(); ++i) {
    const char ch = name[i];
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!alnum && (i == 4 || (ch != '.' && ch != '_' && ch != '-'))) return false;
  }
  return true;
}

// True only when nothing but digits follows the prefix: "bot-link-share-12" is reserved,
// "bot-link-share-" and "bot-link-share-1a" are not.
bool reservedBotName(std::string_view name) {
  constexpr std::string_view prefix = "bot-link-share-";
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

Reply createBot(Call& c) {
  const User& caller = *c.store.users.Find(c.user);
  // Ownership is therefore one level deep: a bot belongs to a person, not to another bot.
  if (caller.bot_owner_id != 0) ThrowApiError(403, "bot users cannot create bot users");
  const json body = c.Body();
  const std::string username = TextMember(body, "username").value_or("");
  const std::string name = TextMember(body, "name").value_or("");
  if (username.empty()) ThrowApiError(400, "username is required");
  if (c.store.FindUserByName(username) != nullptr) {
    ThrowApiError(400, "a user with this username already exists");
  }
  if (!validBotName(username)) {
    ThrowApiError(
        400, fmt::format("invalid bot username \"{}\": it must start with \"bot-\" followed by "
                         "lowercase letters, digits, dots, underscores or hyphens",
                         username));
  }
  // Needed as a separate check because reserved names also pass validBotName.
  if (reservedBotName(username)) {
    ThrowApiError(400, fmt::format("the username \"{}\" is reserved for link shares", username));
  }
  User bot;
  bot.username = username;
  bot.name = name;
  // This link is what listBots, createToken and deleteToken compare with the caller.
  bot.bot_owner_id = c.user;
  bot.created = c.now;
  const int64_t id = c.store.users.Insert(std::move(bot));
  return Reply{.status = 201, .body = BotJSON(*c.store.users.Find(id))};
}

Reply listBots(Call& c) {
  std::vector<const User*> bots;
  for (const auto& [id, u] : c.store.users.rows) {
    // People have bot_owner_id 0, which no caller matches because c.user is 0 only on public
    // routes.
    if (u.bot_owner_id == c.user) bots.push_back(&u);
  }
  return Reply{
      .body = Paginate(bots, ReadPageRequest(c.query), [](const User* u) { return BotJSON(*u); })};
}

// Checks the requested groups and actions against the route table, which maps each group to an
// object keyed by action. One unknown name refuses the whole request instead of being dropped. An
// action listed twice is kept twice.
Permissions readPermissions(const json& body, const json& route_table) {
  const json* member = Member(body, "permissions");
  if (member == nullptr) ThrowApiError(400, "permissions are required");
  if (!member->is_object())
    ThrowApiError(400, "invalid value for \"permissions\": expected an object");
  Permissions out;
  for (auto it = member->begin(); it != member->end(); ++it) {
    if (!it->is_array()) {
      ThrowApiError(
          400, fmt::format("invalid permissions for \"{}\": expected a list of actions", it.key()));
    }
    // The is_object test comes first because at() throws its own exception on a value that is not
    // an object.
    const bool group_known = route_table.is_object() && route_table.contains(it.key()) &&
                             route_table.at(it.key()).is_object();
    if (!group_known) ThrowApiError(400, fmt::format("unknown permission group \"{}\"", it.key()));
    // Creates the group's entry before its actions are known; the erase after the loop removes it
    // again if the list was empty. So {"tasks": []} alone leaves out empty and is refused below.
    auto& actions = out[it.key()];
    for (const auto& a : *it) {
      if (!a.is_string()) {
        ThrowApiError(400,
                      fmt::format("invalid permissions for \"{}\": actions are strings", it.key()));
      }
      const std::string action = a.get<std::string>();
      if (!route_table.at(it.key()).contains(action)) {
        ThrowApiError(400,
                      fmt::format("unknown permission \"{}\" in group \"{}\"", action, it.key()));
      }
      actions.push_back(action);
    }
    if (actions.empty()) out.erase(it.key());
  }
  if (out.empty()) ThrowApiError(400, "a token needs at least one permission");
  return out;
}

// A caller may mint tokens for itself and for the bots it owns.
Reply createToken(Call& c) {
  const json body = c.Body();
  const std::string title = TextMember(body, "title").value_or("");
  if (title.empty()) ThrowApiError(400, "title is required");
  Permissions permissions = readPermissions(body, c.store.route_table);
  const auto expires_text = TextMember(body, "expires_at");
  if (!expires_text) ThrowApiError(400, "expires_at is required");
  const auto expires = ParseTime(*expires_text);
  if (!expires) ThrowApiError(400, fmt::format("invalid expires_at \"{}\"", *expires_text));
  // An expiry equal to the current time is refused too.
  if (*expires <= c.now) ThrowApiError(400, "expires_at must be in the future");
  int64_t owner = IntMember(body, "owner_id").value_or(0);
  // An owner_id that is absent or 0 means the caller.
  if (owner == 0) owner = c.user;
  const User* u = c.store.users.Find(owner);
  // An owner that does not exist gets the same 403 as someone else's account.
  if (owner != c.user && (u == nullptr || u->bot_owner_id != c.user)) {
    ThrowApiError(403, "you may only create tokens for yourself or for your bots");
  }
  const Token& t =
      c.store.IssueToken(owner, title, std::move(permissions), expires, TokenOrigin::Minted);
  // The one answer that includes the token text; listTokens leaves it out.
  return Reply{.status = 201, .body = TokenJSON(t, true)};
}

// A caller may revoke its own tokens and those of the bots it owns.
Reply deleteToken(Call& c) {
  const int64_t id = c.Id(0);
  const Token* t = c.store.tokens.Find(id);
  const User* owner = t != nullptr ? c.store.users.Find(t->owner_id) : nullptr;
  // A token of another owner is answered like one that does not exist, so the caller cannot tell
  // the two apart.
  bool mine = t != nullptr &&
              (t->owner_id == c.user || (owner != nullptr && owner->bot_owner_id == c.user));
  if (!mine) ThrowApiError(404, "the token does not exist");
  // t points to the erased row and must not be used after this.
  c.store.tokens.rows.erase(id);
  return Reply{.body = json{{"message", "Successfully deleted."}}};
}

// Lists the caller's own tokens only; those of its bots are not included, although deleteToken
// accepts them.
Reply listTokens(Call& c) {
  std::vector<const Token*> mine;
  for (const auto& [id, t] : c.store.tokens.rows) {
    if (t.owner_id == c.user) mine.push_back(&t);
  }
  return Reply{.body = Paginate(mine, ReadPageRequest(c.query),
                                [](const Token* t) { return TokenJSON(*t, false); })};
}

}  // namespace

// Handlers that read c.user are registered with Add, since it is 0 on public routes. The group and
// action strings are what a limited token must hold; "/routes" and "/user" leave them empty and so
// accept any valid token. The "{}" in the last pattern is the segment deleteToken reads with
// Id(0).
void AddAuthRoutes(Router& api, Router& root) {
  api.AddPublic("GET", "/info", info);
  api.AddPublic("POST", "/login", login);
  api.AddPublic("POST", "/oauth/token", oauthToken);
  root.AddPublic("GET", "/oauth/authorize", authorize);
  api.Add("GET", "/routes", "", "", routeTable);
  api.Add("GET", "/user", "", "", currentUser);
  api.Add("GET", "/user/bots", "user_bots", "read_all", listBots);
  api.Add("POST", "/user/bots", "user_bots", "create", createBot);
  api.Add("GET", "/tokens", "tokens", "read_all", listTokens);
  api.Add("POST", "/tokens", "tokens", "create", createToken);
  api.Add("DELETE", "/tokens/{}", "tokens", "delete", deleteToken);
}

}  // namespace quarn::devserver
