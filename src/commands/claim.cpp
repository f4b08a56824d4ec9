#include "commands/claim.hpp"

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

// Tags the task with the current branch; without a branch there is nothing to tag.
output::Status tagWithBranch(const base::Context& ctx, Runtime& rt, int64_t taskID) {
  std::string branch = currentGitBranch(ctx);
  if (branch.empty()) return {};
  QUARN_TRY(auto label, getOrCreateLabelByTitle(ctx, rt.client, branchLabel(branch)));
  if (auto added = rt.client.AddLabelToTask(ctx, taskID, label.ID);
      !added && !added.error().Has(Code::Conflict)) {
    return Fail(std::move(added.error()));
  }
  return {};
}

// Moves the task to In Progress, assigns the bot and tags it with the current branch; safe to
// repeat. Returns the task as it then is. The server answers 409 when the user is already
// assigned or the label already attached; for a claim that is the state it wants.
output::Result<client::Task> runClaim(const base::Context& ctx, Runtime& rt, int64_t taskID) {
  QUARN_TRY_STATUS(moveToInProgress(ctx, rt, taskID));
  if (auto assigned = rt.client.AddAssignee(ctx, taskID, rt.cfg.Bot.UserID);
      !assigned && !assigned.error().Has(Code::Conflict)) {
    return Fail(std::move(assigned.error()));
  }
  QUARN_TRY_STATUS(tagWithBranch(ctx, rt, taskID));
  return rt.client.GetTask(ctx, taskID);
}

}  // namespace

output::Result<client::Task> finishClaim(const base::Context& ctx, Runtime& rt, int64_t taskID) {
  QUARN_TRY_STATUS(moveToInProgress(ctx, rt, taskID));
  QUARN_TRY_STATUS(tagWithBranch(ctx, rt, taskID));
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
      QUARN_TRY(auto id, rt->resolveTaskID(inv.ctx, inv.args[0]));
      task = runClaim(inv.ctx, *rt, id);
    }
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    return writeResult(inv.out, *task);
  };
}

}  // namespace quarn::commands
