#pragma once

#include <string>
#include <vector>

#include "client/task_page.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct listFlags {
  bool ready = false;
  bool mine = false;
  std::string branch;  // "__auto__" when given bare: the current branch
  std::string filter;
  std::vector<std::string> statuses;
};

// The project's tasks that pass every active filter, in server order, with their web links:
// the command's output, a JSON list and a newline. Each page is filtered and written as it
// arrives; nothing is returned when any page fails.
output::Result<std::string> runList(const base::Context& ctx, runtime& rt, listFlags flags);

bool isReady(const client::TaskPage& page, const client::TaskRow& task, const config::Config& cfg);
bool taskAssignedTo(const client::TaskPage& page, const client::TaskRow& task, int64_t userID);
bool taskHasLabel(const client::TaskPage& page, const client::TaskRow& task,
                  std::string_view title);

void addListCmd(Tree& tree);

}  // namespace quarn::commands
