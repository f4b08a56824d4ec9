/*
 * Tries the credential backends in order and lets the first one that succeeds decide. Get and Set
 * pass over the backends that merely lack the credential or cannot write, and remember the latest
 * real failure, which is returned under its backend's name only if nobody succeeds. Default builds
 * the usual order.
 */
#include "credentials/store.hpp"

#include <optional>

#include "credentials/env.hpp"
#include "credentials/file.hpp"
#include "credentials/keyring.hpp"

namespace quarn::credentials {

const output::Sentinel ErrNotFound{"credential not found"};
const output::Sentinel errReadOnly{"read-only backend"};

std::FILE* ChainStderr = stderr;

output::Result<std::string> Chain::Get(std::string_view server, std::string_view account) {
  std::optional<output::Error> failure;
  for (const auto& backend : Backends) {
    auto token = backend->Get(server, account);
    // An empty token counts as found and ends the search too.
    if (token) return token;
    if (token.error().Is(ErrNotFound)) continue;
    // A later failure replaces this one; a later ErrNotFound does not, so a broken backend is not
    // reported as a missing credential.
    failure = output::Wrapf(std::move(token.error()), backend->Name());
  }
  if (failure) return Fail(std::move(*failure));
  return Fail(output::Error(ErrNotFound));
}

output::Status Chain::Set(std::string_view server, std::string_view account,
                          std::string_view token) {
  // Name and error stay apart because the warning prints them separately, while the final error
  // joins them.
  struct Refusal {
    std::string backend;
    output::Error error;
  };
  std::optional<Refusal> last;
  for (const auto& backend : Backends) {
    // The environment can only be read; it is not even asked.
    if (dynamic_cast<const EnvBackend*>(backend.get()) != nullptr) continue;
    auto stored = backend->Set(server, account, token);
    if (stored) {
      if (last) {
        fmt::print(ChainStderr,
                   "quarn: credential store: {} rejected write ({}); falling back to {}\n",
                   last->backend, last->error.message(), backend->Name());
        std::fflush(ChainStderr);
      }
      return {};
    }
    if (stored.error().Is(errReadOnly)) continue;
    last = Refusal{backend->Name(), std::move(stored.error())};
  }
  if (last) return Fail(output::Wrapf(std::move(last->error), last->backend));
  return Fail(output::Errorf("no writable backend available"));
}

output::Status Chain::CheckWritable() {
  std::optional<output::Error> last;
  for (const auto& backend : Backends) {
    auto ready = backend->CheckWritable();
    if (ready) return {};
    // Read-only answers leave last untouched, so a chain of nothing else ends in the generic
    // error.
    if (ready.error().Is(errReadOnly)) continue;
    last = output::Wrapf(std::move(ready.error()), backend->Name());
  }
  if (last) return Fail(std::move(*last));
  return Fail(output::Errorf("no writable backend available"));
}

std::unique_ptr<Store> Default() {
  return std::make_unique<Chain>(std::vector<std::shared_ptr<Store>>{
      std::make_shared<KeyringBackend>(), std::make_shared<EnvBackend>(),
      std::make_shared<FileBackend>(NewFileBackend(""))});
}

}  // namespace quarn::credentials
