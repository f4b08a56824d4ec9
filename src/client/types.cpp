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

}  // namespace quarn::client
