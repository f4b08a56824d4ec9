// Which project the repository's tasks live in, and which of its Kanban views carries the
// statuses: given up front, or chosen on the terminal.
#pragma once

#include <ostream>

#include "auth/prompter.hpp"
#include "client/client.hpp"
#include "output/error.hpp"

namespace quarn::bootstrap {

output::Result<client::Project> pickProject(const base::Context& ctx, client::Client& c, int64_t id,
                                            auth::Prompter& prompter, std::ostream* out);
output::Result<client::Project> createProject(const base::Context& ctx, client::Client& c,
                                              auth::Prompter& prompter, std::ostream* out);
output::Result<client::ProjectView> pickKanbanView(const base::Context& ctx, client::Client& c,
                                                   int64_t projectID, int64_t viewID,
                                                   auth::Prompter& prompter, std::ostream* out);

}  // namespace quarn::bootstrap
