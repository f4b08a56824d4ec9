#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.hpp"
#include "client/task_page.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct ListFlags {
  bool ready = false;
  bool mine = false;
  bool blocked = false;
  std::string branch;  // "__auto__" when given bare: the current branch
  std::string filter;
  std::vector<std::string> statuses;
  int64_t limit = 0;  // at most this many tasks when greater than 0
  // Only tasks in progress, held by the bot and unchanged for at least this long.
  std::optional<base::Duration> stale;
};

// Hands every task that passes the active filters to keep, in server order, page by page;
// once flags.limit tasks were kept no further page is asked for.
output::Status eachListed(
    const base::Context& ctx, Runtime& rt, ListFlags flags,
    const std::function<void(const client::TaskPage&, const client::TaskRow&)>& keep);
// The command's output: the listed tasks with their web links (only the members named in
// fields when given), a JSON list and a newline. Each page is filtered and written as it
// arrives; nothing is returned when any page fails.
output::Result<std::string> runList(const base::Context& ctx, Runtime& rt, ListFlags flags,
                                    const std::vector<std::string>* fields = nullptr);
// The listed tasks as records, without web links.
output::Result<std::vector<client::Task>> listTasks(const base::Context& ctx, Runtime& rt,
                                                    ListFlags flags);

// The value of --limit: a positive integer, else VALIDATION_ERROR.
output::Result<int64_t> parseLimit(std::string_view raw);
// The value of --stale: a positive duration ("2h", "90m"), else VALIDATION_ERROR.
output::Result<base::Duration> parseStale(std::string_view raw);

// In the Todo bucket of the configured view, not done, and blocked by no task that is not done.
bool isReady(const client::TaskPage& page, const client::TaskRow& task, const config::Config& cfg);
// The same for a task record, as GetTask reads it.
bool isReady(const client::Task& task, const config::Config& cfg);
// Not done, and blocked by at least one task that is not done.
bool isBlocked(const client::TaskPage& page, const client::TaskRow& task);
bool taskAssignedTo(const client::TaskPage& page, const client::TaskRow& task, int64_t userID);
bool taskHasLabel(const client::TaskPage& page, const client::TaskRow& task,
                  std::string_view title);
// Whether the task record has the user among its assignees.
bool taskAssignedTo(const client::Task& task, int64_t userID);

// The filter flags of list, for commands that narrow the same listing: each bit of which adds
// one flag, with list's name, help and parsing, in list's order.
enum ListFilter : unsigned {
  kFilterReady = 1u << 0,    // --ready
  kFilterMine = 1u << 1,     // --mine
  kFilterBranch = 1u << 2,   // --branch[=NAME]
  kFilterServer = 1u << 3,   // --filter EXPR
  kFilterStatus = 1u << 4,   // --status S...
  kFilterBlocked = 1u << 5,  // --blocked
};
inline constexpr unsigned kAllListFilters = (1u << 6) - 1;
void addListFilterFlags(Command& cmd, ListFlags& flags, unsigned which);

void addListCmd(Tree& tree);

}  // namespace quarn::commands
