/*
 * Gathers the comments of one task into a single list, leaving the walk over the pages to
 * doListAll.
 */
#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<std::vector<TaskComment>> Client::ListTaskComments(const base::Context& ctx,
                                                          int64_t taskID) {
  return doListAll<TaskComment>(*this, ctx, fmt::format("/tasks/{}/comments", taskID));
}

}  // namespace quarn::client
