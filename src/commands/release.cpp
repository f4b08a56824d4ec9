#include "commands/release.hpp"

#include "base/strings.hpp"
#include "commands/git.hpp"
#include "commands/list.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

// Whether the task's work is over: done, or in the bucket of a status that ends it.
bool finished(const client::Task& task, const config::Config& cfg) {
  const int64_t bucket = task.CurrentBucketID(cfg.ViewID);
  return task.Done ||
         (bucket != 0 && (bucket == cfg.Buckets.Done || bucket == cfg.Buckets.Scrapped));
}

// Detaches the current branch's label when the task carries it; without a branch there is none.
output::Status untagBranch(const base::Context& ctx, Runtime& rt, const client::Task& task) {
  std::string branch = currentGitBranch(ctx);
  if (branch.empty()) return {};
  const std::string title = branchLabel(branch);
  for (const auto& label : task.Labels) {
    if (!label || label->Title != title) continue;
    if (auto removed = rt.client.RemoveLabelFromTask(ctx, task.ID, label->ID);
        !removed && !removed.error().Has(Code::NotFound)) {
      return Fail(std::move(removed.error()));
    }
  }
  return {};
}

}  // namespace

output::Result<client::Task> runRelease(const base::Context& ctx, Runtime& rt, int64_t taskID,
                                        const std::optional<std::string>& reason) {
  QUARN_TRY(auto task, rt.client.GetTask(ctx, taskID));
  if (!taskAssignedTo(task, rt.cfg.Bot.UserID)) return task;

  if (reason) {
    QUARN_TRY_STATUS(
        rt.client.AddTaskComment(ctx, taskID, "<strong>Released:</strong> " + *reason));
  }
  // The bot lets go, and the branch label goes, before the task returns to Todo: an agent
  // claiming meanwhile never finds a ready task that the bot still holds (which no claim would
  // ever take), and once the task is ready nothing here touches it again. A 404 means the
  // assignment or the label is gone already.
  if (auto removed = rt.client.RemoveAssignee(ctx, taskID, rt.cfg.Bot.UserID);
      !removed && !removed.error().Has(Code::NotFound)) {
    return Fail(std::move(removed.error()));
  }
  QUARN_TRY_STATUS(untagBranch(ctx, rt, task));
  if (!finished(task, rt.cfg) && task.CurrentBucketID(rt.cfg.ViewID) != rt.cfg.Buckets.Todo) {
    QUARN_TRY(auto todo, status::BucketID(status::StatusTodo, rt.cfg.Buckets));
    QUARN_TRY_STATUS(
        rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, todo, taskID));
  }
  return rt.client.GetTask(ctx, taskID);
}

void addReleaseCmd(Tree& tree) {
  auto reason = std::make_shared<std::string>();
  Command& cmd = tree.Add(
      {.use = "release <id>",
       .shortHelp = "Give a task back: unassign the bot, move to Todo, untag the branch",
       .longHelp = "Give a claimed task back so that another agent can claim it: the bot is\n"
                   "unassigned, the task moves back to Todo (unless it is completed or\n"
                   "scrapped) and loses the current branch's 'quarn:branch:<name>' label.\n"
                   "--reason is posted as a comment first. A task the bot does not hold is\n"
                   "left unchanged. Prints the task.",
       .exactArgs = 1});
  cmd.app->add_option("--reason", *reason, "why the task is given back; posted as a comment");
  cmd.run = [reason](Invocation& inv) -> Status {
    std::optional<std::string> text;
    if (inv.FlagGiven("reason")) {
      std::string_view trimmed = base::TrimSpace(*reason);
      if (trimmed.empty()) {
        return Fail(output::New(Code::ValidationError, "--reason must not be empty"));
      }
      text = std::string(trimmed);
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    QUARN_TRY(auto id, rt->resolveTaskID(inv.ctx, inv.args[0]));
    QUARN_TRY(auto task, runRelease(inv.ctx, *rt, id, text));
    rt->withURLs(task);
    return writeResult(inv.out, task);
  };
}

}  // namespace quarn::commands
