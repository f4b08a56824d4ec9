#pragma once

#include <memory>

#include "commands/prime_template.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// The values of the prompt for a loaded configuration. Never fails: an untrusted server or
// one that cannot be reached only leaves the project title "(unknown)".
PrimeContext buildPrimeContext(const base::Context& ctx, config::Config cfg,
                               const trust::Gate& gate, std::shared_ptr<credentials::Store> store);

// The same for a runtime already made (or the error making it gave).
PrimeContext primeContextOf(const base::Context& ctx, config::Config cfg,
                            const output::Result<std::shared_ptr<runtime>>& rt);

void addPrimeCmd(Tree& tree);

}  // namespace quarn::commands
