#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<TaskComment> Client::AddTaskComment(const base::Context& ctx, int64_t taskID,
                                           std::string_view text) {
  TaskComment body;
  body.Comment = std::string(text);
  TaskComment out;
  QUARN_TRY_STATUS(Do(ctx, "POST", fmt::format("/tasks/{}/comments", taskID), nullptr, body, &out));
  return out;
}

Result<std::vector<TaskComment>> Client::ListTaskComments(const base::Context& ctx,
                                                          int64_t taskID) {
  return doListAll<TaskComment>(*this, ctx, fmt::format("/tasks/{}/comments", taskID));
}

}  // namespace quarn::client
