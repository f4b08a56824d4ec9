#include "commands/git.hpp"
#include "commands/labels.hpp"
#include "commands/show_claim.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

// The server answers 409 when the user is already assigned or the label already attached;
// for a claim that is the state it wants.
bool isConflict(const output::Error& e) {
  const output::Error* coded = e.FindCoded();
  return coded != nullptr && coded->code() == Code::Conflict;
}

}  // namespace

output::Result<client::Task> runClaim(const base::Context& ctx, runtime& rt, int64_t taskID) {
  auto bucket = status::BucketID(status::StatusInProgress, rt.cfg.Buckets);
  if (!bucket) return Fail(std::move(bucket.error()));
  if (auto moved =
          rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, *bucket, taskID);
      !moved) {
    return Fail(moved.error());
  }
  if (auto assigned = rt.client.AddAssignee(ctx, taskID, rt.cfg.Bot.UserID);
      !assigned && !isConflict(assigned.error())) {
    return Fail(assigned.error());
  }
  if (std::string branch = currentGitBranch(ctx); !branch.empty()) {
    auto label = getOrCreateLabelByTitle(ctx, rt.client, branchLabel(branch));
    if (!label) return Fail(std::move(label.error()));
    if (auto added = rt.client.AddLabelToTask(ctx, taskID, label->ID);
        !added && !isConflict(added.error())) {
      return Fail(added.error());
    }
  }
  return rt.client.GetTask(ctx, taskID);
}

void addClaimCmd(Tree& tree) {
  Command& cmd =
      tree.Add({.use = "claim <id>",
                .shortHelp = "Claim a task: assign the bot, move to In Progress, tag with branch",
                .exactArgs = 1});
  cmd.run = [](Invocation& inv) -> Status {
    auto loaded = loadRuntime(inv);
    if (!loaded) return Fail(std::move(loaded.error()));
    std::shared_ptr<runtime> rt = std::move(*loaded);
    auto id = rt->resolveTaskID(inv.ctx, inv.args[0]);
    if (!id) return Fail(std::move(id.error()));
    auto task = runClaim(inv.ctx, *rt, *id);
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    return writeResult(inv.out, *task);
  };
}

}  // namespace quarn::commands
