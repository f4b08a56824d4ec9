// The OS keyring (the Secret Service on Linux): items of service "quarn" keyed by
// "<server>::<account>".
#pragma once

#include "credentials/store.hpp"

namespace quarn::credentials {

inline constexpr std::string_view kKeyringService = "quarn";

// The item key of a credential: the server, "::", the account.
std::string key(std::string_view server, std::string_view account);

class KeyringBackend : public Store {
 public:
  // Every failure, from a missing item to a missing keyring, reads as ErrNotFound, so the
  // chain goes on to the next store; a locked keyring is never unlocked and never prompts.
  output::Result<std::string> Get(std::string_view server, std::string_view account) override;
  std::string Name() const override { return "keyring"; }
  // A failure is returned as the keyring reported it.
  output::Status Set(std::string_view server, std::string_view account,
                     std::string_view token) override;
  // The keyring is reachable and its collection opens without a prompt.
  output::Status CheckWritable() override;
};

}  // namespace quarn::credentials
