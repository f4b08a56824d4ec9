/*
 * Answers with the token in QUARN_TOKEN whatever the server and account, treats unset and empty
 * alike as not found, and refuses to store.
 */
#include "credentials/env.hpp"

#include <cstdlib>

namespace quarn::credentials {

output::Result<std::string> EnvBackend::Get(std::string_view, std::string_view) {
  const char* token = std::getenv("QUARN_TOKEN");
  if (token == nullptr || *token == '\0') return Fail(output::Error(ErrNotFound));
  return std::string(token);
}

output::Status EnvBackend::Set(std::string_view, std::string_view, std::string_view) {
  return Fail(output::Error(errReadOnly));
}

}  // namespace quarn::credentials
