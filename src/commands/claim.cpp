#include "commands/claim.hpp"

#include <functional>
#include <vector>

#include "base/side_by_side.hpp"
#include "commands/claim_next.hpp"
#include "commands/git.hpp"
#include "commands/labels.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

output::Status moveToInProgress(const base::Context& ctx, Runtime& rt, int64_t taskID) {
  QUARN_TRY(auto bucket, status::BucketID(status::StatusInProgress, rt.cfg.Buckets));
  return rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, bucket, taskID);
}

// Tags the task with the branch label, created when the lookup found none; without a branch
// there is nothing to tag.
output::Status tagWithBranch(const base::Context& ctx, Runtime& rt, int64_t taskID,
                             BranchTag& tag) {
  if (tag.title.empty()) return {};
  QUARN_TRY(auto label, labelFoundOrCreated(ctx, rt.client, tag.title, std::move(tag.found)));
  if (auto added = rt.client.AddLabelToTask(ctx, taskID, label.ID);
      !added && !added.error().Has(Code::Conflict)) {
    return Fail(std::move(added.error()));
  }
  return {};
}

// Runs the writes side by side (each is safe to repeat); the failure is the first in their
// order, as if they had run one after another.
output::Status allOf(const std::vector<std::function<output::Status()>>& writes) {
  std::vector<output::Status> results(writes.size());
  std::vector<std::function<void()>> calls;
  for (size_t i = 0; i < writes.size(); ++i)
    calls.emplace_back([&, i] { results[i] = writes[i](); });
  base::SideBySide(calls);
  for (auto& result : results) {
    if (!result) return result;
  }
  return {};
}

// Finds the task and the branch label side by side, then moves the task to In Progress,
// assigns the bot and tags it with the branch side by side: all of it is safe to repeat.
// Returns the task as it then is. The server answers 409 when the user is already assigned
// or the label already attached; for a claim that is the state it wants.
output::Result<client::Task> runClaim(const base::Context& ctx, Runtime& rt, std::string_view ref) {
  BranchTag tag = BranchTag::OfCurrentBranch(ctx);
  rt.client.ExpectSideBySide();
  output::Result<int64_t> found;
  base::SideBySide({[&] { found = rt.resolveTaskID(ctx, ref); }, [&] { tag.LookUp(ctx, rt); }});
  QUARN_TRY(const int64_t taskID, std::move(found));
  QUARN_TRY_STATUS(allOf({
      [&] { return moveToInProgress(ctx, rt, taskID); },
      [&]() -> output::Status {
        if (auto assigned = rt.client.AddAssignee(ctx, taskID, rt.cfg.Bot.UserID);
            !assigned && !assigned.error().Has(Code::Conflict)) {
          return Fail(std::move(assigned.error()));
        }
        return {};
      },
      [&] { return tagWithBranch(ctx, rt, taskID, tag); },
  }));
  return rt.client.GetTask(ctx, taskID);
}

}  // namespace

BranchTag BranchTag::OfCurrentBranch(const base::Context& ctx) {
  std::string branch = currentGitBranch(ctx);
  return BranchTag{branch.empty() ? std::string() : branchLabel(branch)};
}

void BranchTag::LookUp(const base::Context& ctx, Runtime& rt) {
  if (!title.empty()) found = findLabelByTitle(ctx, rt.client, title);
}

output::Result<client::Task> finishClaim(const base::Context& ctx, Runtime& rt, int64_t taskID,
                                         BranchTag tag) {
  QUARN_TRY_STATUS(allOf({
      [&] { return moveToInProgress(ctx, rt, taskID); },
      [&] { return tagWithBranch(ctx, rt, taskID, tag); },
  }));
  return rt.client.GetTask(ctx, taskID);
}

void addClaimCmd(Tree& tree) {
  auto next = std::make_shared<bool>(false);
  Command& cmd =
      tree.Add({.use = "claim <id>",
                .shortHelp = "Claim a task: assign the bot, move to In Progress, tag with branch",
                .exactArgs = 1,
                .argsReplacedBy = "next"});
  cmd.app->add_flag("--next", *next,
                    "claim the most urgent ready task no other agent holds (instead of <id>)");
  cmd.run = [next](Invocation& inv) -> Status {
    if (*next && !inv.args.empty()) {
      return Fail(output::New(Code::ValidationError, "--next takes no task ID, got {}",
                              base::Quote(inv.args[0])));
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    output::Result<client::Task> task;
    if (*next) {
      task = runClaimNext(inv.ctx, *rt);
    } else {
      task = runClaim(inv.ctx, *rt, inv.args[0]);
    }
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    return writeResult(inv.out, *task);
  };
}

}  // namespace quarn::commands
