#include "client/types.hpp"

namespace quarn::client {

int64_t Task::CurrentBucketID(int64_t viewID) const {
  if (BucketID != 0) return BucketID;
  for (const auto& bucket : Buckets) {
    if (!bucket) continue;
    // A bucket that names no view, or a caller that names none, cannot rule the bucket out.
    if (viewID == 0 || bucket->ProjectViewID == 0 || bucket->ProjectViewID == viewID) {
      return bucket->ID;
    }
  }
  return 0;
}

output::Result<Paginated<Task>> DecodeTaskPage(std::string_view body) {
  Paginated<Task> page;
  if (auto st = base::DecodeJson(body, page); !st) return output::Fail(std::move(st.error()));
  return page;
}

}  // namespace quarn::client
