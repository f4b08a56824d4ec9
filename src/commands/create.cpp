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
output::Result<client::Task> runCreate(const base::Context& ctx, runtime& rt,
                                       const std::string& title, const CreateFlags& flags) {
  auto st = status::Parse(flags.statusName);
  if (!st) return Fail(std::move(st.error()));
  auto bucket = status::BucketID(*st, rt.cfg.Buckets);
  if (!bucket) return Fail(std::move(bucket.error()));
  if (auto ok = checkLabelValues(flags.labels); !ok) return Fail(ok.error());

  client::Task draft;
  draft.Title = std::string(base::TrimSpace(title));
  draft.Description = flags.description;
  draft.Priority = flags.priority;
  draft.ProjectID = rt.cfg.ProjectID;
  draft.BucketID = *bucket;
  draft.Done = st->Done();
  auto created = rt.client.CreateTask(ctx, rt.cfg.ProjectID, draft);
  if (!created) return Fail(std::move(created.error()));

  // From here on the task exists; a failure leaves it with whatever was done so far.
  if (*st != status::StatusTodo) {
    auto moved =
        rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, *bucket, created->ID);
    if (!moved) {
      return Fail(
          output::Wrap(Code::Unknown, moved.error(), "set initial bucket: {}", moved.error()));
    }
  }
  for (const auto& raw : flags.labels) {
    std::string labelTitle = normalizeLabelTitle(raw);
    auto label = getOrCreateLabelByTitle(ctx, rt.client, labelTitle);
    if (!label) {
      return Fail(output::Wrap(Code::Unknown, label.error(), "label {}: {}",
                               base::Quote(labelTitle), label.error()));
    }
    if (auto added = rt.client.AddLabelToTask(ctx, created->ID, label->ID); !added) {
      return Fail(added.error());
    }
  }
  if (!flags.parent.empty()) {
    auto parent = rt.resolveTaskID(ctx, flags.parent);
    if (!parent) return Fail(std::move(parent.error()));
    auto rel = rt.client.CreateRelation(ctx, created->ID, *parent, "parenttask");
    if (!rel) return Fail(std::move(rel.error()));
  }
  for (const auto& ref : flags.blockedBy) {
    auto blocker = rt.resolveTaskID(ctx, ref);
    if (!blocker) return Fail(std::move(blocker.error()));
    auto rel = rt.client.CreateRelation(ctx, created->ID, *blocker, "blocked");
    if (!rel) return Fail(std::move(rel.error()));
  }
  auto fresh = rt.client.GetTask(ctx, created->ID);
  if (!fresh) return std::move(*created);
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
    auto loaded = loadRuntime(inv);
    if (!loaded) return Fail(std::move(loaded.error()));
    std::shared_ptr<runtime> rt = std::move(*loaded);
    auto task = runCreate(inv.ctx, *rt, inv.args[0], *flags);
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    return writeResult(inv.out, *task);
  };
}

}  // namespace quarn::commands
