#include "commands/create.hpp"

#include "base/strings.hpp"
#include "commands/done_so_far.hpp"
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
// Everything that can fail before the task exists is done first: the status and the
// references are checked and resolved and the labels found or created, so that a reference
// that names no task fails with nothing created. After the task exists, a failure says so
// and names what is left undone.
output::Result<client::Task> runCreate(const base::Context& ctx, Runtime& rt,
                                       const std::string& title, const CreateFlags& flags) {
  QUARN_TRY(auto st, status::Parse(flags.statusName));
  QUARN_TRY(auto bucket, status::BucketID(st, rt.cfg.Buckets));
  QUARN_TRY_STATUS(checkLabelValues(flags.labels));
  std::optional<int64_t> parent;
  if (!flags.parent.empty()) {
    QUARN_TRY(parent, rt.resolveTaskID(ctx, flags.parent));
  }
  std::vector<int64_t> blockers;
  for (const auto& ref : flags.blockedBy) {
    QUARN_TRY(auto blocker, rt.resolveTaskID(ctx, ref));
    blockers.push_back(blocker);
  }
  std::vector<int64_t> labels;
  for (const auto& raw : flags.labels) {
    std::string labelTitle = normalizeLabelTitle(raw);
    auto label = getOrCreateLabelByTitle(ctx, rt.client, labelTitle);
    if (!label) {
      return Fail(output::WrapAs(Code::Unknown, std::move(label.error()), "label {}: {}",
                                 base::Quote(labelTitle), label.error()));
    }
    labels.push_back(label->ID);
  }

  client::Task draft;
  draft.Title = std::string(base::TrimSpace(title));
  draft.Description = flags.description;
  draft.Priority = flags.priority;
  draft.ProjectID = rt.cfg.ProjectID;
  draft.BucketID = bucket;
  draft.Done = st.Done();
  QUARN_TRY(auto created, rt.client.CreateTask(ctx, rt.cfg.ProjectID, draft));

  // From here on the task exists: a failure names it and what is still to do.
  std::vector<std::string> undone;
  if (st != status::StatusTodo) undone.emplace_back("status not set");
  if (!labels.empty()) undone.emplace_back("labels not attached");
  if (parent) undone.emplace_back("parent not set");
  if (!blockers.empty()) undone.emplace_back("blockers not added");
  auto failed = [&](output::Error e) {
    return Fail(CreatedThen(rt.cfg.FormatTaskID(created.Index), undone, std::move(e)));
  };
  if (st != status::StatusTodo) {
    auto moved =
        rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID, bucket, created.ID);
    if (!moved) {
      return failed(output::WrapAs(Code::Unknown, std::move(moved.error()),
                                   "set initial bucket: {}", moved.error()));
    }
    undone.erase(undone.begin());
  }
  if (!labels.empty()) {
    for (int64_t label : labels) {
      if (auto st = rt.client.AddLabelToTask(ctx, created.ID, label); !st) {
        return failed(std::move(st.error()));
      }
    }
    undone.erase(undone.begin());
  }
  if (parent) {
    if (auto st = rt.client.CreateRelation(ctx, created.ID, *parent, "parenttask"); !st) {
      return failed(std::move(st.error()));
    }
    undone.erase(undone.begin());
  }
  for (int64_t blocker : blockers) {
    if (auto st = rt.client.CreateRelation(ctx, created.ID, blocker, "blocked"); !st) {
      return failed(std::move(st.error()));
    }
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
