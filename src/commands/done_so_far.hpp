// What a command has changed on the server before a later step failed. An agent's only
// remedy is to run the command again, so the failure says what is already done: its message
// starts with that, then the failure as it came, and the code stays the failing step's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/error.hpp"

namespace quarn::commands {

class DoneSoFar {
 public:
  // One change made, as the message will say it: "comment posted on WEB-1".
  void Add(std::string change) { changes_.push_back(std::move(change)); }
  bool Empty() const { return changes_.empty(); }

  // "comment posted on WEB-1, then: PATCH /tasks/7: 502 bad gateway"; the failure as it is
  // when nothing was changed.
  output::Error Then(output::Error failure) const;

 private:
  std::vector<std::string> changes_;
};

// The failure of a step after the task was created: "created WEB-12 (labels not attached,
// parent not set): POST /tasks/7/labels: 502 bad gateway", naming the steps left undone.
output::Error CreatedThen(const std::string& ref, const std::vector<std::string>& undone,
                          output::Error failure);

// The failure of a create that may have made its task, the answer lost: "the task may have
// been created — run the same command again to finish it: POST /projects/1/tasks: 502 …".
output::Error MaybeCreatedThen(output::Error failure);

// The same for a comment (or a reason): "the comment may have been posted — …".
output::Error MaybePostedThen(std::string_view what, output::Error failure);

}  // namespace quarn::commands
