/*
 * Lists, reads and changes tasks: the listing gathers the pages that EachTaskPage visits into one
 * vector, while GetTask and UpdateTask each fill a local Task through one client call and return
 * it only on success.
 */
#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"
#include "client/task_page.hpp"

namespace quarn::client {

Result<std::vector<Task>> Client::ListProjectTasks(const base::Context& ctx, int64_t projectID,
                                                   const TaskListOptions* opts) {
  std::vector<Task> all;
  auto st = EachTaskPage(ctx, projectID, opts, [&all](const TaskPage& page) -> Status {
    // Absent (null) items are dropped, so callers never meet an empty reference.
    for (uint32_t index : page.Items) {
      if (index != kNullRow) all.push_back(page.ToTask(page.Tasks[index]));
    }
    return {};
  });
  // A failure on a later page also discards the tasks gathered before it, so the caller gets
  // either the whole listing or an error.
  if (!st) return output::Fail(std::move(st.error()));
  return all;
}

Result<Task> Client::GetTask(const base::Context& ctx, int64_t id) {
  Query query{{"expand", {"buckets"}}};
  Task out;
  QUARN_TRY_STATUS(Do(ctx, "GET", fmt::format("/tasks/{}", id), &query, nullptr, &out));
  return out;
}

Result<Task> Client::UpdateTask(const base::Context& ctx, int64_t id, const TaskPatch& patch) {
  Task out;
  QUARN_TRY_STATUS(DoMerge(ctx, "PATCH", fmt::format("/tasks/{}", id), nullptr, patch, &out));
  return out;
}

}  // namespace quarn::client
