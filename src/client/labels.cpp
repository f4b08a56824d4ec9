/*
 * Lists labels through the shared paging loop, and attaches or detaches one label of a task with a
 * single request.
 */
#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<std::vector<Label>> Client::ListLabels(const base::Context& ctx, std::string_view search) {
  std::string q(search);
  // listPages calls this once for each page before it returns, so q outlives the reference.
  return listPages<Label>(*this, ctx, "/labels", [&q](int page) {
    Query query{{"page", {std::to_string(page)}}, {"per_page", {std::to_string(defaultPerPage)}}};
    // An empty search leaves the parameter out instead of sending "q=".
    if (!q.empty()) query["q"] = {q};
    return query;
  });
}

Status Client::AddLabelToTask(const base::Context& ctx, int64_t taskID, int64_t labelID) {
  // Attaching twice changes nothing more, so after a lost answer Judge lets this POST go again,
  // where a Checked one would end as MaybeDone.
  return Do(ctx, "POST", fmt::format("/tasks/{}/labels", taskID), nullptr, LabelTask{labelID},
            nullptr, Repeat::ConflictIsDone);
}

Status Client::RemoveLabelFromTask(const base::Context& ctx, int64_t taskID, int64_t labelID) {
  return Do(ctx, "DELETE", fmt::format("/tasks/{}/labels/{}", taskID, labelID), nullptr, nullptr,
            nullptr);
}

}  // namespace quarn::client
