#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct listFlags {
  bool ready = false;
  bool mine = false;
  bool blocked = false;
  std::string branch;  // "__auto__" when given bare: the current branch
  std::string filter;
  std::vector<std::string> statuses;
  int64_t limit = 0;  // at most this many tasks when greater than 0
};

// The project's tasks that pass every active filter, in server order.
output::Result<std::vector<client::Task>> runList(const base::Context& ctx, runtime& rt,
                                                  listFlags flags);

// The value of --limit: a positive integer, else VALIDATION_ERROR.
output::Result<int64_t> parseLimit(std::string_view raw);

bool isReady(const client::Task& task, const config::Config& cfg);
// Not done, and blocked by at least one task that is not done.
bool isBlocked(const client::Task& task);
bool taskAssignedTo(const client::Task& task, int64_t userID);
bool taskHasLabel(const client::Task& task, const std::string& title);

void addListCmd(Tree& tree);

}  // namespace quarn::commands
