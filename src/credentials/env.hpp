// QUARN_TOKEN: one token for every server and account, for machines without a keyring.
#pragma once

#include "credentials/store.hpp"

namespace quarn::credentials {

class EnvBackend : public Store {
 public:
  // The whole, untrimmed value of QUARN_TOKEN when it is set and not empty.
  output::Result<std::string> Get(std::string_view server, std::string_view account) override;
  std::string Name() const override { return "env"; }
  // Always errReadOnly.
  output::Status Set(std::string_view server, std::string_view account,
                     std::string_view token) override;
  output::Status CheckWritable() override { return Fail(output::Error(errReadOnly)); }
};

}  // namespace quarn::credentials
