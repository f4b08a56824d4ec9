// Relations of an existing task that `update` adds and removes: "blocked" (this task is
// blocked by the other) and "parenttask" (the other is this task's parent).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/runtime.hpp"

namespace quarn::commands {

inline constexpr const char* kRelationBlocked = "blocked";
inline constexpr const char* kRelationParent = "parenttask";

// The relation changes of one update, every task reference resolved to its id.
struct RelationEdits {
  std::vector<int64_t> addBlockedBy;
  std::vector<int64_t> removeBlockedBy;
  std::optional<int64_t> parent;
  bool removeParent = false;

  bool empty() const {
    return addBlockedBy.empty() && removeBlockedBy.empty() && !parent && !removeParent;
  }
};

// Makes the changes on the task whose relations current shows: blockers added, blockers
// removed, then the parent replaced or removed. A relation that already exists (409) or is
// already gone (404) counts as done.
output::Status applyRelationEdits(const base::Context& ctx, Runtime& rt, int64_t id,
                                  const client::Task& current, const RelationEdits& edits);

}  // namespace quarn::commands
