#include <fmt/format.h>

#include "client/client.hpp"

namespace quarn::client {

Result<TaskComment> Client::AddTaskComment(const base::Context& ctx, int64_t taskID,
                                           std::string_view text) {
  TaskComment body;
  body.Comment = std::string(text);
  TaskComment out;
  if (auto st = Do(ctx, "POST", fmt::format("/tasks/{}/comments", taskID), nullptr, body, &out);
      !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

}  // namespace quarn::client
