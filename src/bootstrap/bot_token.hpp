// The bot's token once it is minted: it must end up in the credential store or not exist.
#pragma once

#include <string>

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

}  // namespace quarn::bootstrap
