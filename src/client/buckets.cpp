/*
 * Lists and creates the buckets of a project's view and moves tasks between them, each through one
 * Do call on a path built from the project and view IDs.
 */
#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

namespace {

struct BucketMove {
  int64_t TaskID = 0;
};
// Found by argument-dependent lookup through type_identity<BucketMove>, so it must stay in the
// same namespace as the struct.
constexpr auto jsonFields(std::type_identity<BucketMove>) {
  return std::make_tuple(Field("task_id", &BucketMove::TaskID));
}

}  // namespace

Result<std::vector<Bucket>> Client::ListBuckets(const base::Context& ctx, int64_t projectID,
                                                int64_t viewID) {
  Paginated<Bucket> page;
  // No page parameters are sent, so the result is what this single answer holds.
  QUARN_TRY_STATUS(Do(ctx, "GET", fmt::format("/projects/{}/views/{}/buckets", projectID, viewID),
                      nullptr, nullptr, &page));
  return presentItems(page.Items);
}

Result<Bucket> Client::CreateBucket(const base::Context& ctx, int64_t projectID, int64_t viewID,
                                    const Bucket* b) {
  // A null b still sends a body, that of a default Bucket.
  Bucket body = b != nullptr ? *b : Bucket{};
  Bucket out;
  QUARN_TRY_STATUS(Do(ctx, "POST", fmt::format("/projects/{}/views/{}/buckets", projectID, viewID),
                      nullptr, body, &out));
  return out;
}

Status Client::MoveTaskToBucket(const base::Context& ctx, int64_t projectID, int64_t viewID,
                                int64_t bucketID, int64_t taskID) {
  return Do(ctx, "PUT",
            fmt::format("/projects/{}/views/{}/buckets/{}/tasks", projectID, viewID, bucketID),
            nullptr, BucketMove{taskID}, nullptr);
}

}  // namespace quarn::client
