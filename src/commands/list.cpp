#include "commands/list.hpp"

#include "commands/git.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kAutoBranch = "__auto__";

constexpr const char* kListLong =
    "List tasks in the project configured in .quarn.yml.\n\n"
    "Filters can be combined; they're AND-ed together:\n"
    "  --ready          ready to start: in Todo, not done, and no incomplete\n"
    "                   \"blocked\" relation\n"
    "  --mine           only tasks assigned to the quarn bot\n"
    "  --branch [name]  only tasks tagged 'quarn:branch:<name>' (defaults to the\n"
    "                   current git branch when used without a value)\n"
    "  --filter <expr>  raw Kolvano filter expression (see Kolvano docs); applied\n"
    "                   server-side\n"
    "  --status <s>     filter by status (todo|in-progress|in-review|completed|scrapped),\n"
    "                   may be repeated";

}  // namespace

bool isReady(const client::Task& task, const config::Config& cfg) {
  if (task.Done || task.CurrentBucketID(cfg.ViewID) != cfg.Buckets.Todo) return false;
  auto blocked = task.RelatedTasks.find("blocked");
  if (blocked == task.RelatedTasks.end()) return true;
  for (const auto& other : blocked->second) {
    if (other && !other->Done) return false;
  }
  return true;
}

bool taskAssignedTo(const client::Task& task, int64_t userID) {
  for (const auto& user : task.Assignees) {
    if (user && user->ID == userID) return true;
  }
  return false;
}

bool taskHasLabel(const client::Task& task, const std::string& title) {
  for (const auto& label : task.Labels) {
    if (label && label->Title == title) return true;
  }
  return false;
}

output::Result<std::vector<client::Task>> runList(const base::Context& ctx, runtime& rt,
                                                  listFlags flags) {
  client::TaskListOptions opts;
  opts.Filter = flags.filter;
  opts.Expand = {"buckets"};
  auto tasks = rt.client.ListProjectTasks(ctx, rt.cfg.ProjectID, &opts);
  if (!tasks) return Fail(std::move(tasks.error()));

  // The branch and the status buckets are worked out only when a task reaches their test,
  // so an empty result never fails on them.
  bool branchResolved = flags.branch != kAutoBranch;
  std::vector<std::optional<int64_t>> statusBuckets(flags.statuses.size());

  std::vector<client::Task> kept;
  for (auto& task : *tasks) {
    int64_t bucket = task.CurrentBucketID(rt.cfg.ViewID);
    if (flags.ready && !isReady(task, rt.cfg)) continue;
    if (flags.mine && !taskAssignedTo(task, rt.cfg.Bot.UserID)) continue;
    if (!flags.branch.empty()) {
      if (!branchResolved) {
        flags.branch = currentGitBranch(ctx);
        branchResolved = true;
        if (flags.branch.empty()) {
          return Fail(
              output::New(Code::ValidationError,
                          "--branch given without a value but no current git branch detected"));
        }
      }
      if (!taskHasLabel(task, branchLabel(flags.branch))) continue;
    }
    if (!flags.statuses.empty()) {
      bool matched = false;
      for (size_t i = 0; i < flags.statuses.size() && !matched; ++i) {
        if (!statusBuckets[i]) {
          auto st = status::Parse(flags.statuses[i]);
          if (!st) return Fail(std::move(st.error()));
          auto id = status::BucketID(*st, rt.cfg.Buckets);
          if (!id) return Fail(std::move(id.error()));
          statusBuckets[i] = *id;
        }
        matched = *statusBuckets[i] == bucket;
      }
      if (!matched) continue;
    }
    kept.push_back(std::move(task));
  }
  return kept;
}

void addListCmd(Tree& tree) {
  auto flags = std::make_shared<listFlags>();
  Command& cmd = tree.Add({.use = "list",
                           .aliases = {"ls"},
                           .shortHelp = "List tasks in the configured project",
                           .longHelp = kListLong,
                           .bareValues = {{"branch", kAutoBranch}}});
  cmd.app->add_flag("--ready", flags->ready, "only ready-to-start tasks (Todo bucket, not done)");
  cmd.app->add_flag("--mine", flags->mine, "only tasks assigned to the quarn bot");
  cmd.app->add_option("--branch", flags->branch,
                      "only tasks tagged 'quarn:branch:<name>' (omit value for current branch)");
  cmd.app->add_option("--filter", flags->filter,
                      "raw Kolvano filter expression, applied server-side");
  addListFlag(cmd, "--status", flags->statuses, "filter by status (repeatable)");
  cmd.run = [flags](Invocation& inv) -> Status {
    auto loaded = loadRuntime(inv);
    if (!loaded) return Fail(std::move(loaded.error()));
    std::shared_ptr<runtime> rt = std::move(*loaded);
    auto tasks = runList(inv.ctx, *rt, *flags);
    if (!tasks) return Fail(std::move(tasks.error()));
    rt->withURLs(*tasks);
    return writeResult(inv.out, *tasks);
  };
}

}  // namespace quarn::commands
