#include "commands/create.hpp"

#include "base/strings.hpp"
#include "commands/labels.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

struct CreateFlags {
  std::string description;
  std::string statusName = "todo";
  int64_t priority = 0;
  std::vector<std::string> labels;
  std::string parent;
  std::vector<std::string> blockedBy;
};

// Creates the task with its status, labels and relations; returns it as the server has it.
output::Result<client::Task> runCreate(const base::Context& ctx, Runtime& rt,
                                       const std::string& title, const CreateFlags& flags) {
  QUARN_TRY(auto st, status::Parse(flags.statusName));
  QUARN_TRY(auto bucket, status::BucketID(st, rt.cfg.Buckets));
  QUARN_TRY_STATUS(checkLabelValues(flags.labels));

  client::Task draft;
  draft.Title = std::string(base::TrimSpace(title));
  draft.Description = flags.description;
  draft.Priority = flags.priority;
  draft.ProjectID = rt.cfg.ProjectID;
  draft.BucketID = bucket;
  draft.Done = st.Done();
  QUARN_TRY(auto created, rt.client.CreateTask(ctx, rt.cfg.ProjectID, draft));

  // From here on the task exists; a failure leaves it with whatever was done so far.
  if (st != status::StatusTodo) {
    auto moved =
        rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, bucket, created.ID);
    if (!moved) {
      return Fail(output::WrapAs(Code::Unknown, std::move(moved.error()), "set initial bucket: {}",
                                 moved.error()));
    }
  }
  for (const auto& raw : flags.labels) {
    std::string labelTitle = normalizeLabelTitle(raw);
    auto label = getOrCreateLabelByTitle(ctx, rt.client, labelTitle);
    if (!label) {
      return Fail(output::WrapAs(Code::Unknown, std::move(label.error()), "label {}: {}",
                                 base::Quote(labelTitle), label.error()));
    }
    QUARN_TRY_STATUS(rt.client.AddLabelToTask(ctx, created.ID, label->ID));
  }
  if (!flags.parent.empty()) {
    QUARN_TRY(auto parent, rt.resolveTaskID(ctx, flags.parent));
    QUARN_TRY_STATUS(rt.client.CreateRelation(ctx, created.ID, parent, "parenttask"));
  }
  for (const auto& ref : flags.blockedBy) {
    QUARN_TRY(auto blocker, rt.resolveTaskID(ctx, ref));
    QUARN_TRY_STATUS(rt.client.CreateRelation(ctx, created.ID, blocker, "blocked"));
  }
  auto fresh = rt.client.GetTask(ctx, created.ID);
  if (!fresh) return created;
  return std::move(*fresh);
}

}  // namespace

void addCreateCmd(Tree& tree) {
  auto flags = std::make_shared<CreateFlags>();
  Command& cmd = tree.Add({.use = "create <title>",
                           .aliases = {"c"},
                           .shortHelp = "Create a new task",
                           .exactArgs = 1});
  cmd.app->add_option("-d,--description", flags->description,
                      "task description (HTML; see `quarn prime` for canonical TipTap shapes)");
  cmd.app->add_option("-s,--status", flags->statusName, "initial status (defaults to todo)");
  cmd.app->add_option("--priority", flags->priority, "priority (0=unset, 1=low, 5=DO_NOW)");
  addListFlag(cmd, "--label", flags->labels,
              "labels to attach (repeatable; quarn: prefix added if missing)");
  cmd.app->add_option("--parent", flags->parent, "parent task ID (creates parenttask relation)");
  addListFlag(cmd, "--blocked-by", flags->blockedBy, "task IDs that block this one (repeatable)");
  cmd.run = [flags](Invocation& inv) -> Status {
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    QUARN_TRY(auto task, runCreate(inv.ctx, *rt, inv.args[0], *flags));
    rt->withURLs(task);
    return writeResult(inv.out, task);
  };
}

}  // namespace quarn::commands
