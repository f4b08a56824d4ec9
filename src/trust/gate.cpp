#include "trust/gate.hpp"

#include <cstdlib>

#include "base/strings.hpp"
#include "trust/origin.hpp"

namespace quarn::trust {

const output::Sentinel ErrUntrusted{"server not trusted"};

namespace {

output::Result<std::string> normalise(std::string_view server) {
  auto origin = Origin(server);
  if (!origin) {
    return Fail(output::WrapAs(Code::ValidationError, std::move(origin.error()),
                               "invalid server {}: {}", base::Quote(server),
                               origin.error().message()));
  }
  return origin;
}

output::Error untrusted(const std::string& origin) {
  return output::WrapAs(Code::AuthError, output::Error(ErrUntrusted),
                        "server {} is not trusted — run any quarn command in a terminal to "
                        "confirm it, or set QUARN_SERVER to it",
                        origin);
}

// QUARN_SERVER trusts its own origin for this process only; a value that is not a valid
// origin trusts nothing.
bool allowedByEnvironment(const std::string& origin) {
  const char* value = std::getenv("QUARN_SERVER");
  if (value == nullptr || *value == '\0') return false;
  auto allowed = Origin(value);
  return allowed && *allowed == origin;
}

}  // namespace

output::Status Gate::Check(std::string_view server) const {
  QUARN_TRY(auto origin, normalise(server));
  if (allowedByEnvironment(origin)) return {};

  auto trusted = store.has(origin);
  if (!trusted) {
    return Fail(output::WrapAs(Code::Unknown, std::move(trusted.error()), "read trust store: {}",
                               trusted.error().message()));
  }
  if (*trusted) return {};
  if (!prompter) return Fail(untrusted(origin));

  auto answer = prompter(fmt::format(
      "quarn has not been told to trust {}.\nIt will send your credentials and API requests "
      "there. Trust it? [y/N]: ",
      origin));
  if (!answer) {
    return Fail(output::WrapAs(Code::Unknown, std::move(answer.error()),
                               "read trust confirmation: {}", answer.error().message()));
  }
  std::string reply = base::AsciiLower(base::TrimSpace(*answer));
  if (reply == "y" || reply == "yes") return record(origin);
  return Fail(untrusted(origin));
}

output::Status Gate::Record(std::string_view server) const {
  QUARN_TRY(auto origin, normalise(server));
  return record(origin);
}

output::Status Gate::record(const std::string& origin) const {
  if (auto added = store.add(origin); !added) {
    return Fail(output::WrapAs(Code::Unknown, std::move(added.error()), "record trust for {}: {}",
                               origin, added.error().message()));
  }
  return {};
}

Gate Default(Prompter p) { return Gate{DefaultStore(), std::move(p)}; }

}  // namespace quarn::trust
