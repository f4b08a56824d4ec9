#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<std::vector<Task>> Client::ListProjectTasks(const base::Context& ctx, int64_t projectID,
                                                   const TaskListOptions* opts) {
  TaskListOptions base = opts != nullptr ? *opts : TaskListOptions{};
  if (base.PerPage <= 0) base.PerPage = defaultPerPage;
  // The loop owns the page number; a page the caller asked for is ignored.
  return listPages<Task>(*this, ctx, fmt::format("/projects/{}/tasks", projectID),
                         [&base](int page) {
                           TaskListOptions o = base;
                           o.Page = page;
                           return values(&o);
                         });
}

Result<Task> Client::GetTask(const base::Context& ctx, int64_t id) {
  Query query{{"expand", {"buckets"}}};
  Task out;
  if (auto st = Do(ctx, "GET", fmt::format("/tasks/{}", id), &query, nullptr, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

Result<Task> Client::CreateTask(const base::Context& ctx, int64_t projectID, const Task& t) {
  Task out;
  if (auto st = Do(ctx, "POST", fmt::format("/projects/{}/tasks", projectID), nullptr, t, &out);
      !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

Result<Task> Client::UpdateTask(const base::Context& ctx, int64_t id, const TaskPatch& patch) {
  Task out;
  if (auto st = DoMerge(ctx, "PATCH", fmt::format("/tasks/{}", id), nullptr, patch, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

}  // namespace quarn::client
