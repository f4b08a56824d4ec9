#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"
#include "client/task_page.hpp"

namespace quarn::client {

Status Client::EachTaskPage(const base::Context& ctx, int64_t projectID,
                            const TaskListOptions* opts,
                            const std::function<Status(const TaskPage&)>& visit) {
  TaskListOptions base = opts != nullptr ? *opts : TaskListOptions{};
  if (base.PerPage <= 0) base.PerPage = defaultPerPage;
  const std::string path = fmt::format("/projects/{}/tasks", projectID);
  TaskPageDecoder decoder;
  TaskPage page;
  ListBudget budget;
  // The loop owns the page number; a page the caller asked for is ignored.
  for (int n = 1;; ++n) {
    TaskListOptions o = base;
    o.Page = n;
    Query query = values(&o);
    page.Clear();
    size_t bodyBytes = 0;
    Into into = Into::With([&](const std::string& body) {
      bodyBytes = body.size();
      return decoder.Decode(body, page);
    });
    if (auto st = Do(ctx, "GET", path, &query, nullptr, into); !st) return st;
    if (auto st = budget.Add(page.Items.size(), bodyBytes); !st) {
      return output::Fail(output::Wrapf(std::move(st.error()), fmt::format("GET {}", path)));
    }
    if (auto st = visit(page); !st) return st;
    if (!morePages(n, page.Items.size(), page.TotalPages)) return {};
  }
}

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
  if (!st) return output::Fail(std::move(st.error()));
  return all;
}

Result<Task> Client::GetTask(const base::Context& ctx, int64_t id) {
  Query query{{"expand", {"buckets"}}};
  Task out;
  QUARN_TRY_STATUS(Do(ctx, "GET", fmt::format("/tasks/{}", id), &query, nullptr, &out));
  return out;
}

Result<Task> Client::CreateTask(const base::Context& ctx, int64_t projectID, const Task& t) {
  Task out;
  QUARN_TRY_STATUS(Do(ctx, "POST", fmt::format("/projects/{}/tasks", projectID), nullptr, t, &out));
  return out;
}

Result<Task> Client::UpdateTask(const base::Context& ctx, int64_t id, const TaskPatch& patch) {
  Task out;
  QUARN_TRY_STATUS(DoMerge(ctx, "PATCH", fmt::format("/tasks/{}", id), nullptr, patch, &out));
  return out;
}

}  // namespace quarn::client
