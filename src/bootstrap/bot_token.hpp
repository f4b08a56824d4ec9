// The bot's token: minted with the permissions the server offers, and then either kept in the
// credential store or not existing at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "client/client.hpp"
#include "credentials/store.hpp"
#include "output/error.hpp"

namespace quarn::bootstrap {

// Stores the freshly minted token under server and account. When it cannot be stored, the
// token is revoked through asPerson (the client that minted it) before the store's failure is
// returned, so that no working token is left on the server that nobody holds; a revocation
// that fails too is named in the message.
output::Status StoreOrRevoke(const base::Context& ctx, client::Client& asPerson,
                             credentials::Store& store, const std::string& server,
                             const std::string& account, const client::APIToken& minted);

// What a command says when minting fails; init and login word these differently.
struct MintWording {
  std::string_view NoPermissions;  // no permission group of the server's routes fits the bot
  std::string_view NoPlaintext;    // the server answered without the token's text
  // Put before a failure of the token request or of storing the token ("<context>: <cause>",
  // code UNKNOWN); empty passes the failure on as it is.
  std::string_view MintFailed, StoreFailed;
};

// A new token for the bot user, asked for as the person (asPerson holds their token), with
// every permission the server's routes offer a bot, stored as StoreOrRevoke does under
// server and the bot's username.
output::Status MintBotToken(const base::Context& ctx, client::Client& asPerson,
                            credentials::Store& store, const std::string& server,
                            const std::string& botUsername, int64_t botUserID,
                            const std::string& title, const MintWording& wording);

}  // namespace quarn::bootstrap
