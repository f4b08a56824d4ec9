// Onboarding a repository from end to end: server, trust, the person's login, project, view,
// buckets, bot user, sharing, the bot's token, .quarn.yml and the agent hooks.
#pragma once

#include "base/context.hpp"
#include "bootstrap/options.hpp"
#include "output/error.hpp"

namespace quarn::bootstrap {

// Runs the whole onboarding with the options given; the person is asked, through
// opts.Prompter, for whatever the options leave open.
output::Result<InitReport> Init(const base::Context& ctx, const Options& opts);

}  // namespace quarn::bootstrap
