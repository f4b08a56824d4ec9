/*
 * Adds or removes a task's assignee with one Do call each; the add carries the user in a JSON body
 * and takes the repeat rule from its caller, while the removal names the user in the path.
 */
#include <fmt/format.h>

#include "client/client.hpp"

namespace quarn::client {

Status Client::AddAssignee(const base::Context& ctx, int64_t taskID, int64_t userID,
                           Repeat repeat) {
  return Do(ctx, "POST", fmt::format("/tasks/{}/assignees", taskID), nullptr, TaskAssignee{userID},
            nullptr, repeat);
}

Status Client::RemoveAssignee(const base::Context& ctx, int64_t taskID, int64_t userID) {
  return Do(ctx, "DELETE", fmt::format("/tasks/{}/assignees/{}", taskID, userID), nullptr, nullptr,
            nullptr);
}

}  // namespace quarn::client
