#pragma once

#include "auth/login.hpp"
#include "commands/tree.hpp"
#include "config/config.hpp"
#include "trust/gate.hpp"

namespace quarn::commands {

// Mints a fresh token for the configured bot with the owner's credentials and stores it in
// place of the old one.
output::Status runLogin(const base::Context& ctx, const config::Config& cfg,
                        const trust::Gate& gate, const auth::LoginOptions& opts,
                        auth::Prompter& prompter, std::ostream& err);

void addLoginCmd(Tree& tree);

}  // namespace quarn::commands
