#include "commands/create.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <map>

#include "base/side_by_side.hpp"
#include "base/strings.hpp"
#include "commands/create_batch.hpp"
#include "commands/done_so_far.hpp"
#include "commands/labels.hpp"
#include "commands/unfinished.hpp"
#include "fsutil/bounded_read.hpp"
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

// A plan is small: a bound on what a stray device or endless stream can make quarn read.
constexpr size_t kMaxPlanBytes = size_t{4} << 20;

output::Result<std::string> readPlan(const Invocation& inv, const std::string& path) {
  output::Result<std::string> text;
  if (path == "-" && inv.standardInput) {
    if (inv.standardInput->size() <= kMaxPlanBytes) {
      text = *inv.standardInput;
    } else {
      text = Fail(output::Wrapf(output::Error(fsutil::ErrTooLarge), "read standard input"));
    }
  } else {
    text = path == "-" ? fsutil::ReadBounded(0, "standard input", kMaxPlanBytes)
                       : fsutil::ReadRegularFile(path, kMaxPlanBytes);
  }
  if (!text) {
    return Fail(output::WrapAs(Code::ValidationError, std::move(text.error()), "--from-file {}: {}",
                               base::Quote(path), text.error()));
  }
  return text;
}

// The outcome of a relation's creation, its record not wanted.
output::Status related(output::Result<client::TaskRelation> made) {
  if (!made) return Fail(std::move(made.error()));
  return {};
}

// What makes two runs of create the same command: everything it sends.
std::string createFingerprint(const client::Task& draft, const CreateFlags& flags) {
  return fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}", draft.Title, draft.Description, flags.statusName,
                     flags.priority, fmt::join(flags.labels, ","), flags.parent,
                     fmt::join(flags.blockedBy, ","));
}

// A task ready to be created: everything that could fail before it exists is done. Labels are
// found or created once per title (labelIDs carries them between the tasks of a plan).
struct Prepared {
  status::Status st;
  int64_t bucket = 0;
  client::Task draft;
  std::vector<int64_t> labels;
  std::optional<int64_t> parent;
  std::vector<int64_t> blockers;
};

// Checks the status and resolves the references and labels of one task; references that
// start with "@" (tasks of the same plan) are left for the caller. The lookups go out side by
// side and are taken in the order of the flags, so the failure reported is the one the
// lookups one after another would meet first; a label that does not exist yet is created
// only then, one after another, once every reference has been found.
output::Result<Prepared> prepare(const base::Context& ctx, Runtime& rt, const std::string& title,
                                 const CreateFlags& flags,
                                 std::map<std::string, int64_t>& labelIDs) {
  QUARN_TRY(auto st, status::Parse(flags.statusName));
  QUARN_TRY(auto bucket, status::BucketID(st, rt.cfg.Buckets));
  QUARN_TRY_STATUS(checkLabelValues(flags.labels));
  Prepared p;
  p.st = st;
  p.bucket = bucket;
  std::optional<output::Result<int64_t>> parentFound;
  std::vector<std::optional<output::Result<int64_t>>> blockersFound(flags.blockedBy.size());
  std::vector<std::string> labelTitles;
  for (const auto& raw : flags.labels) labelTitles.push_back(normalizeLabelTitle(raw));
  std::vector<std::optional<output::Result<std::optional<client::Label>>>> labelsFound(
      labelTitles.size());
  std::vector<std::function<void()>> lookups;
  if (!flags.parent.empty() && !flags.parent.starts_with("@")) {
    lookups.emplace_back([&] { parentFound = rt.resolveTaskID(ctx, flags.parent); });
  }
  for (size_t i = 0; i < flags.blockedBy.size(); ++i) {
    if (flags.blockedBy[i].starts_with("@")) continue;
    lookups.emplace_back([&, i] { blockersFound[i] = rt.resolveTaskID(ctx, flags.blockedBy[i]); });
  }
  for (size_t i = 0; i < labelTitles.size(); ++i) {
    if (labelIDs.contains(labelTitles[i])) continue;
    lookups.emplace_back(
        [&, i] { labelsFound[i] = findLabelByTitle(ctx, rt.client, labelTitles[i]); });
  }
  base::SideBySide(lookups);

  if (parentFound) {
    QUARN_TRY(p.parent, std::move(*parentFound));
  }
  for (auto& found : blockersFound) {
    if (!found) continue;
    QUARN_TRY(auto blocker, std::move(*found));
    p.blockers.push_back(blocker);
  }
  for (size_t i = 0; i < labelTitles.size(); ++i) {
    const std::string& labelTitle = labelTitles[i];
    if (auto known = labelIDs.find(labelTitle); known != labelIDs.end()) {
      p.labels.push_back(known->second);
      continue;
    }
    auto label = labelFoundOrCreated(ctx, rt.client, labelTitle, std::move(*labelsFound[i]));
    if (!label) {
      return Fail(output::WrapAs(Code::Unknown, std::move(label.error()), "label {}: {}",
                                 base::Quote(labelTitle), label.error()));
    }
    labelIDs[labelTitle] = label->ID;
    p.labels.push_back(label->ID);
  }
  p.draft.Title = std::string(base::TrimSpace(title));
  p.draft.Description = flags.description;
  p.draft.Priority = flags.priority;
  p.draft.ProjectID = rt.cfg.ProjectID;
  p.draft.BucketID = bucket;
  p.draft.Done = st.Done();
  return p;
}

// Creates the prepared task with its status, labels and relations; returns it as the server
// has it. After the task exists, a failure says so and names what is left undone. With
// unfinished, a run of the same command that failed after it made its task finishes that task
// instead of making another.
output::Result<client::Task> make(const base::Context& ctx, Runtime& rt, const Prepared& p,
                                  const Unfinished* unfinished) {
  client::Task created;
  bool resumed = false;
  if (auto earlier = unfinished != nullptr ? unfinished->Find() : std::nullopt) {
    std::optional<client::Task> task;
    if (earlier->TaskID != 0) {
      if (auto got = rt.client.GetTask(ctx, earlier->TaskID)) task = std::move(*got);
    } else if (auto found = rt.client.FindCreatedTask(ctx, rt.cfg.ProjectID, p.draft.Title,
                                                      base::Time::FromUnix(earlier->Since))) {
      task = std::move(*found);
    }
    if (task) {
      created = std::move(*task);
      resumed = true;
    }
  }
  if (!resumed) {
    auto made = rt.client.CreateTask(ctx, rt.cfg.ProjectID, p.draft);
    if (!made) {
      if (made.error().Is(client::ErrMaybeDone)) {
        // Whether the task exists could not be told: the next run of this command looks for
        // it from a little before now on the server's clock.
        const base::Time now = rt.client.ServerNow().value_or(base::Time::Now());
        if (unfinished != nullptr) unfinished->Record(0, now.Add(-std::chrono::minutes(5)).unix);
        return Fail(MaybeCreatedThen(std::move(made.error())));
      }
      return Fail(std::move(made.error()));
    }
    created = std::move(*made);
  }
  rt.rememberTask(created.Index, created.ID);
  // What the earlier run did already answers 409 when done again.
  auto doneBefore = [&](output::Status step) -> output::Status {
    if (!step && resumed && step.error().Has(Code::Conflict)) return {};
    return step;
  };

  // From here on the task exists. The steps run side by side, each safe to repeat; the writes
  // of one step (its labels, its blockers) go one after another, so that the task lists them
  // in the order given, and the step ends at its first failure.
  struct Step {
    const char* undone;
    std::vector<std::function<output::Status()>> writes;
  };
  std::vector<Step> steps;
  if (p.st != status::StatusTodo) {
    steps.push_back({"status not set", {[&]() -> output::Status {
                       auto moved = rt.client.MoveTaskToBucket(ctx, rt.cfg.ProjectID, rt.cfg.ViewID,
                                                               p.bucket, created.ID);
                       if (!moved) {
                         return Fail(output::WrapAs(Code::Unknown, std::move(moved.error()),
                                                    "set initial bucket: {}", moved.error()));
                       }
                       return {};
                     }}});
  }
  if (!p.labels.empty()) {
    Step step{"labels not attached", {}};
    for (int64_t label : p.labels) {
      step.writes.emplace_back(
          [&, label] { return doneBefore(rt.client.AddLabelToTask(ctx, created.ID, label)); });
    }
    steps.push_back(std::move(step));
  }
  if (p.parent) {
    steps.push_back({"parent not set", {[&] {
                       return doneBefore(related(
                           rt.client.CreateRelation(ctx, created.ID, *p.parent, "parenttask")));
                     }}});
  }
  if (!p.blockers.empty()) {
    Step step{"blockers not added", {}};
    for (int64_t blocker : p.blockers) {
      step.writes.emplace_back([&, blocker] {
        return doneBefore(related(rt.client.CreateRelation(ctx, created.ID, blocker, "blocked")));
      });
    }
    steps.push_back(std::move(step));
  }
  std::vector<output::Status> results(steps.size());
  std::vector<std::function<void()>> lanes;
  for (size_t i = 0; i < steps.size(); ++i) {
    lanes.emplace_back([&, i] {
      for (const auto& write : steps[i].writes) {
        results[i] = write();
        if (!results[i]) return;
      }
    });
  }
  base::SideBySide(lanes);
  // The failure is the one of the first step that failed, as if they had run in turn; the
  // message names every step that did not finish.
  std::vector<std::string> undone;
  std::optional<output::Error> failure;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (results[i]) continue;
    undone.emplace_back(steps[i].undone);
    if (!failure) failure = std::move(results[i].error());
  }
  if (failure) {
    if (unfinished != nullptr) unfinished->Record(created.ID);
    return Fail(CreatedThen(rt.cfg.FormatTaskID(created.Index), undone, std::move(*failure)));
  }
  if (resumed && unfinished != nullptr) unfinished->Forget();
  auto fresh = rt.client.GetTask(ctx, created.ID);
  if (!fresh) return created;
  return std::move(*fresh);
}

// Creates one task from the command line. Everything that can fail before the task exists is
// done first, so that a reference that names no task fails with nothing created.
output::Result<client::Task> runCreate(const base::Context& ctx, Runtime& rt,
                                       const std::string& title, const CreateFlags& flags) {
  std::map<std::string, int64_t> labelIDs;
  // The steps after the task exists go side by side when there are several.
  const int steps = (flags.statusName != "todo") + !flags.labels.empty() + !flags.parent.empty() +
                    !flags.blockedBy.empty();
  if (steps > 1) rt.client.ExpectSideBySide();
  QUARN_TRY(auto p, prepare(ctx, rt, title, flags, labelIDs));
  const Unfinished unfinished(rt, "create", Unfinished::Key(createFingerprint(p.draft, flags)));
  return make(ctx, rt, p, &unfinished);
}

// Creates the tasks of a plan: the whole plan is checked first (its shape, statuses,
// references, keys and cycles, labels found or created), then the tasks are made in an order
// in which each comes after the tasks of the plan it names, and returned in the order of the
// file. A failure part-way names the tasks already made.
output::Result<std::vector<client::Task>> runCreatePlan(const base::Context& ctx, Runtime& rt,
                                                        std::string_view text) {
  QUARN_TRY(auto entries, ParseTaskBatch(text));
  QUARN_TRY(auto order, BatchOrder(entries));
  rt.client.ExpectSideBySide();
  std::map<std::string, size_t> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].key.empty()) keys[entries[i].key] = i;
  }
  std::map<std::string, int64_t> labelIDs;
  std::vector<Prepared> prepared;
  for (size_t i = 0; i < entries.size(); ++i) {
    const BatchEntry& e = entries[i];
    CreateFlags flags{.description = e.description,
                      .statusName = e.status,
                      .priority = e.priority,
                      .labels = e.labels,
                      .parent = e.parent,
                      .blockedBy = e.blockedBy};
    auto p = prepare(ctx, rt, e.title, flags, labelIDs);
    if (!p) {
      const std::string at = BatchEntryName(entries, i);
      return Fail(output::WrapAs(
          p.error().FindCoded() ? p.error().FindCoded()->code() : Code::Unknown,
          std::move(p.error()), "--from-file: {}: {}", at,
          p.error().FindCoded() ? p.error().FindCoded()->message() : p.error().message()));
    }
    prepared.push_back(std::move(*p));
  }
  std::vector<std::optional<client::Task>> made(entries.size());
  DoneSoFar done;
  for (size_t i : order) {
    Prepared& p = prepared[i];
    const BatchEntry& e = entries[i];
    if (e.parent.starts_with("@")) p.parent = made[keys.at(e.parent.substr(1))]->ID;
    for (const auto& ref : e.blockedBy) {
      if (ref.starts_with("@")) p.blockers.push_back(made[keys.at(ref.substr(1))]->ID);
    }
    auto task = make(ctx, rt, p, nullptr);
    if (!task) return Fail(done.Then(std::move(task.error())));
    done.Add(fmt::format("created {} ({})", rt.cfg.FormatTaskID(task->Index),
                         BatchEntryName(entries, i)));
    made[i] = std::move(*task);
  }
  std::vector<client::Task> tasks;
  for (auto& task : made) tasks.push_back(std::move(*task));
  return tasks;
}

}  // namespace

void addCreateCmd(Tree& tree) {
  auto flags = std::make_shared<CreateFlags>();
  auto fromFile = std::make_shared<std::string>();
  Command& cmd = tree.Add({.use = "create <title>",
                           .aliases = {"c"},
                           .shortHelp = "Create a new task, or a plan of tasks from a file",
                           .exactArgs = 1,
                           .argsReplacedBy = "from-file"});
  cmd.app->add_option("-d,--description", flags->description,
                      "task description (HTML; see `quarn prime` for canonical TipTap shapes)");
  cmd.app->add_option("-s,--status", flags->statusName, "initial status (defaults to todo)");
  cmd.app->add_option("--priority", flags->priority, "priority (0=unset, 1=low, 5=DO_NOW)");
  addListFlag(cmd, "--label", flags->labels,
              "labels to attach (repeatable; quarn: prefix added if missing)");
  cmd.app->add_option("--parent", flags->parent, "parent task ID (creates parenttask relation)");
  addListFlag(cmd, "--blocked-by", flags->blockedBy, "task IDs that block this one (repeatable)");
  cmd.app->add_option("--from-file", *fromFile,
                      "create a plan of tasks from a JSON array or JSON lines (`-` = stdin); "
                      "parent and blocked_by may name another entry's key as @key");
  cmd.run = [flags, fromFile](Invocation& inv) -> Status {
    if (inv.FlagGiven("from-file")) {
      if (!inv.args.empty()) {
        return Fail(output::New(Code::ValidationError,
                                "--from-file takes the titles from the file, got {}",
                                base::Quote(inv.args[0])));
      }
      QUARN_TRY(auto text, readPlan(inv, *fromFile));
      QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
      QUARN_TRY(auto tasks, runCreatePlan(inv.ctx, *rt, text));
      rt->withURLs(tasks);
      return writeResult(inv.out, tasks);
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    QUARN_TRY(auto task, runCreate(inv.ctx, *rt, inv.args[0], *flags));
    rt->withURLs(task);
    return writeResult(inv.out, task);
  };
}

}  // namespace quarn::commands
