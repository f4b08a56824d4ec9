#include "commands/create.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/strings.hpp"
#include "commands/done_so_far.hpp"
#include "commands/labels.hpp"
#include "commands/unfinished.hpp"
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

// What makes two runs of create the same command: everything it sends.
std::string createFingerprint(const client::Task& draft, const CreateFlags& flags) {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}", draft.Title, draft.Description, flags.statusName,
                     flags.priority, fmt::join(flags.labels, ","), flags.parent,
                     fmt::join(flags.blockedBy, ","));
}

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

  // The same command that failed after it made its task finishes that task instead of
  // making another.
  const Unfinished unfinished(rt, "create", Unfinished::Key(createFingerprint(draft, flags)));
  client::Task created;
  bool resumed = false;
  if (auto earlier = unfinished.Find()) {
    std::optional<client::Task> task;
    if (earlier->TaskID != 0) {
      if (auto got = rt.client.GetTask(ctx, earlier->TaskID)) task = std::move(*got);
    } else if (auto found = rt.client.FindCreatedTask(ctx, rt.cfg.ProjectID, draft.Title,
                                                      base::Time::FromUnix(earlier->Since))) {
      task = std::move(*found);
    }
    if (task) {
      created = std::move(*task);
      resumed = true;
    }
  }
  if (!resumed) {
    auto made = rt.client.CreateTask(ctx, rt.cfg.ProjectID, draft);
    if (!made) {
      if (made.error().Is(client::ErrMaybeDone)) {
        // Whether the task exists could not be told: the next run of this command looks for
        // it from a little before now on the server's clock.
        const base::Time now = rt.client.ServerNow().value_or(base::Time::Now());
        unfinished.Record(0, now.Add(-std::chrono::minutes(5)).unix);
        return Fail(MaybeCreatedThen(std::move(made.error())));
      }
      return Fail(std::move(made.error()));
    }
    created = std::move(*made);
  }
  // What the earlier run did already answers 409 when done again.
  auto doneBefore = [&](const auto& step) {
    return step.has_value() || (resumed && step.error().Has(Code::Conflict));
  };

  // From here on the task exists: a failure names it and what is still to do.
  std::vector<std::string> undone;
  if (st != status::StatusTodo) undone.emplace_back("status not set");
  if (!labels.empty()) undone.emplace_back("labels not attached");
  if (parent) undone.emplace_back("parent not set");
  if (!blockers.empty()) undone.emplace_back("blockers not added");
  auto failed = [&](output::Error e) {
    unfinished.Record(created.ID);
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
      if (auto st = rt.client.AddLabelToTask(ctx, created.ID, label); !doneBefore(st)) {
        return failed(std::move(st.error()));
      }
    }
    undone.erase(undone.begin());
  }
  if (parent) {
    if (auto st = rt.client.CreateRelation(ctx, created.ID, *parent, "parenttask");
        !doneBefore(st)) {
      return failed(std::move(st.error()));
    }
    undone.erase(undone.begin());
  }
  for (int64_t blocker : blockers) {
    if (auto st = rt.client.CreateRelation(ctx, created.ID, blocker, "blocked"); !doneBefore(st)) {
      return failed(std::move(st.error()));
    }
  }
  if (resumed) unfinished.Forget();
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
