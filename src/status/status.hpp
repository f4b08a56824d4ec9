// The five statuses a task can have, and the mappings around them: from what people type
// (Parse), to the configured bucket (BucketID), and from existing bucket titles
// (MatchBucketTitle). A status is never stored on the server as such: it is the bucket a task
// sits in, plus the done flag for the two final statuses.
//
// The type is status::Status. Inside this namespace the name hides quarn::Status (the result
// of an operation without a value), which is therefore written output::Status here; other
// code names the task status status::Status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "output/error.hpp"

namespace quarn::status {

// A status text. Normally one of the five below; other texts can be held (and are then
// unknown to every mapping).
class Status {
 public:
  Status() = default;
  explicit Status(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  // Final statuses: completed and scrapped.
  bool Done() const;
  // The preferred bucket title, the first of the status's aliases; empty for other texts.
  std::string BucketTitle() const;

  bool operator==(const Status&) const = default;

 private:
  std::string text_;
};

inline const Status StatusTodo{"todo"};
inline const Status StatusInProgress{"in-progress"};
inline const Status StatusInReview{"in-review"};
inline const Status StatusCompleted{"completed"};
inline const Status StatusScrapped{"scrapped"};

// The five statuses in their fixed order: todo, in-progress, in-review, completed, scrapped.
const std::vector<Status>& All();
// The same as texts.
std::vector<std::string> allStrings();

// What a person or agent typed, lower-cased, trimmed, with "_" and " " read as "-":
// "In Progress", "IN_PROGRESS", "wip", "done", "Canceled". Anything else is VALIDATION_ERROR
// "unknown status \"<raw>\" (expected one of: todo, in-progress, in-review, completed,
// scrapped)" quoting the input as typed.
output::Result<Status> Parse(std::string_view raw);

// Whether a bucket title counts as the status, compared trimmed and lower-cased.
bool MatchBucketTitle(const Status& s, std::string_view title);
// The title trimmed of surrounding white space and lower-cased.
std::string normalizeBucketTitle(std::string_view title);

// The configured bucket of the status, as stored (0 for one never configured). A text outside
// the five is the plain error "unknown status \"<text>\"".
output::Result<int64_t> BucketID(const Status& s, const config::Buckets& b);

}  // namespace quarn::status

template <>
struct fmt::formatter<quarn::status::Status> : fmt::formatter<std::string_view> {
  auto format(const quarn::status::Status& s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.Text(), ctx);
  }
};
