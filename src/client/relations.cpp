/*
 * Creates and deletes relations between two tasks, one request each. Creating sends the other task
 * and the kind in the body; deleting names both in the path.
 */
#include <fmt/format.h>

#include "client/client.hpp"

namespace quarn::client {

Result<TaskRelation> Client::CreateRelation(const base::Context& ctx, int64_t taskID,
                                            int64_t otherTaskID, std::string_view kind) {
  TaskRelation body;
  body.OtherTaskID = otherTaskID;
  body.RelationKind = std::string(kind);
  TaskRelation out;
  // A repeat that meets 409 counts as done, so a relation whose first answer was lost is not
  // reported as a conflict.
  QUARN_TRY_STATUS(Do(ctx, "POST", fmt::format("/tasks/{}/relations", taskID), nullptr, body, &out,
                      Repeat::ConflictIsDone));
  return out;
}

Status Client::DeleteRelation(const base::Context& ctx, int64_t taskID, std::string_view kind,
                              int64_t otherTaskID) {
  // The kind comes before the other task: task 7, "blocking" and task 9 give
  // /tasks/7/relations/blocking/9.
  return Do(ctx, "DELETE", fmt::format("/tasks/{}/relations/{}/{}", taskID, kind, otherTaskID),
            nullptr, nullptr, nullptr);
}

}  // namespace quarn::client
