// The Secret Service (the desktop keyring over D-Bus), reduced to what the keyring backend
// needs: read and write one secret addressed by the attributes service and username.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::credentials {

// How long one keyring operation may take before it is abandoned.
inline constexpr std::chrono::seconds kKeyringCallLimit{5};

// The secret of the item with attributes service and username in the login collection (the
// default collection where there is no login one). Nothing is ever unlocked and no prompt is
// shown: a locked collection or item reads as absent, like a missing item. Fails at once when
// there is no session bus or no libsecret.
output::Result<std::string> secretServiceLookup(std::string_view service, std::string_view user);

// Stores the secret as an item with attributes username and service, the label
// "Password for '<user>' on '<service>'" and content type "text/plain; charset=utf8",
// replacing an item with the same attributes. Fails, without prompting, when the collection
// is locked.
output::Status secretServiceStore(std::string_view service, std::string_view user,
                                  std::string_view secret);

// Whether the keyring is reachable and its collection opens, without prompting; nothing is
// read or written.
output::Status secretServiceReady();

}  // namespace quarn::credentials
