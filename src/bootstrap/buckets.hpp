// The five status buckets of the chosen Kanban view: existing buckets with any of the known
// titles are adopted, missing ones are created on approval under their canonical titles.
#pragma once

#include "auth/prompter.hpp"
#include "bootstrap/options.hpp"
#include "client/client.hpp"
#include "config/config.hpp"

namespace quarn::bootstrap {

output::Result<config::Buckets> bootstrapBuckets(const base::Context& ctx, client::Client& c,
                                                 int64_t projectID, int64_t viewID,
                                                 const Options& opts, auth::Prompter& prompter);

}  // namespace quarn::bootstrap
