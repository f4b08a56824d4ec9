// Where the bot's API token lives: the OS keyring, the QUARN_TOKEN variable, or a YAML file
// in the home directory, behind one interface. A credential is addressed by the server string
// exactly as given and the account (the bot's username); neither is normalised.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/error.hpp"

namespace quarn::credentials {

// No store holds the credential: "credential not found".
extern const output::Sentinel ErrNotFound;
// A store that can only be read refused a write: "read-only backend".
extern const output::Sentinel errReadOnly;

// Receives the chain's fallback warning; standard error unless a caller replaces it.
extern std::FILE* ChainStderr;

class Store {
 public:
  virtual ~Store() = default;
  virtual output::Result<std::string> Get(std::string_view server, std::string_view account) = 0;
  virtual std::string Name() const = 0;
  virtual output::Status Set(std::string_view server, std::string_view account,
                             std::string_view token) = 0;
  // Whether a Set would find the store ready to write, asked before a token is minted so that
  // a new token is not made only to be lost. Nothing is written.
  virtual output::Status CheckWritable() = 0;
};

// Reads from the first backend that has the credential; writes to the first writable backend
// that accepts it, warning on ChainStderr when an earlier one refused.
class Chain : public Store {
 public:
  Chain() = default;
  explicit Chain(std::vector<std::shared_ptr<Store>> backends) : Backends(std::move(backends)) {}

  output::Result<std::string> Get(std::string_view server, std::string_view account) override;
  std::string Name() const override { return "chain"; }
  output::Status Set(std::string_view server, std::string_view account,
                     std::string_view token) override;
  // Succeeds when one backend that Set would try is ready.
  output::Status CheckWritable() override;

  std::vector<std::shared_ptr<Store>> Backends;
};

// The keyring, then QUARN_TOKEN, then the credentials file in the home directory.
std::unique_ptr<Store> Default();

}  // namespace quarn::credentials
