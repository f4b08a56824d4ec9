// `quarn claim`: the bot takes a task, moves it to In Progress and tags it with the branch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

// The label a claim attaches: the current branch's, looked up side by side with the claim's
// first reads and created, when missing, only by the claim's writes.
struct BranchTag {
  std::string title;  // empty when not on a branch: nothing to attach
  output::Result<std::optional<client::Label>> found{};

  // The tag of the current git branch, not looked up yet.
  static BranchTag OfCurrentBranch(const base::Context& ctx);
  // Looks the label up; nothing to do without a title.
  void LookUp(const base::Context& ctx, Runtime& rt);
};

// The rest of a claim once the bot is assigned: In Progress and the branch label, side by
// side, then a fresh fetch.
output::Result<client::Task> finishClaim(const base::Context& ctx, Runtime& rt, int64_t taskID,
                                         BranchTag tag);

void addClaimCmd(Tree& tree);

}  // namespace quarn::commands
