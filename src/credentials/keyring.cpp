/*
 * Maps the Store interface onto the Secret Service calls; Get and Set join server and account into
 * one item key under a fixed service name.
 */
#include "credentials/keyring.hpp"

#include "credentials/secret_service.hpp"

namespace quarn::credentials {

std::string key(std::string_view server, std::string_view account) {
  std::string out(server);
  out += "::";
  out += account;
  return out;
}

output::Result<std::string> KeyringBackend::Get(std::string_view server, std::string_view account) {
  auto secret = secretServiceLookup(kKeyringService, key(server, account));
  // The lookup's own reason is dropped here; Set keeps it.
  if (!secret) return Fail(output::Error(ErrNotFound));
  return secret;
}

output::Status KeyringBackend::Set(std::string_view server, std::string_view account,
                                   std::string_view token) {
  return secretServiceStore(kKeyringService, key(server, account), token);
}

output::Status KeyringBackend::CheckWritable() { return secretServiceReady(); }

}  // namespace quarn::credentials
