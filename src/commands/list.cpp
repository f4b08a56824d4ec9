#include "commands/list.hpp"

#include <utility>

#include "base/strings.hpp"
#include "client/task_pager.hpp"
#include "commands/git.hpp"
#include "commands/task_members.hpp"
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

output::Result<int64_t> parseLimit(std::string_view raw) {
  int64_t n = 0;
  if (!base::ParseInt64(base::TrimSpace(raw), n) || n <= 0) {
    return Fail(output::New(Code::ValidationError, "--limit must be a positive integer, got {}",
                            base::Quote(raw)));
  }
  return n;
}

bool isReady(const client::Task& task, const config::Config& cfg) {
  if (task.Done || task.CurrentBucketID(cfg.ViewID) != cfg.Buckets.Todo) return false;
  auto blocked = task.RelatedTasks.find("blocked");
  if (blocked == task.RelatedTasks.end()) return true;
  for (const auto& other : blocked->second) {
    if (other && !other->Done) return false;
  }
  return true;
}

bool isBlocked(const client::Task& task) {
  if (task.Done) return false;
  auto blocked = task.RelatedTasks.find("blocked");
  if (blocked == task.RelatedTasks.end()) return false;
  for (const auto& other : blocked->second) {
    if (other && !other->Done) return true;
  }
  return false;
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
  // Pages are fetched as the filters use up their tasks, so a limit stops the fetching.
  client::TaskPager pager(rt.client, rt.cfg.ProjectID, std::move(opts));

  // The branch and the status buckets are worked out only when a task reaches their test,
  // so an empty result never fails on them.
  bool branchResolved = flags.branch != kAutoBranch;
  std::vector<std::optional<int64_t>> statusBuckets(flags.statuses.size());

  std::vector<client::Task> kept;
  for (;;) {
    if (flags.limit > 0 && std::cmp_greater_equal(kept.size(), flags.limit)) break;
    auto next = pager.Next(ctx);
    if (!next) return Fail(std::move(next.error()));
    if (!*next) break;
    client::Task& task = **next;
    int64_t bucket = task.CurrentBucketID(rt.cfg.ViewID);
    if (flags.ready && !isReady(task, rt.cfg)) continue;
    if (flags.blocked && !isBlocked(task)) continue;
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
  cmd.app->add_flag("--blocked", flags->blocked,
                    "only tasks waiting on a blocker (not done, blocked by an open task)");
  auto limit = std::make_shared<std::string>();
  cmd.app->add_option("--limit", *limit, "print at most this many tasks (fetching stops there)")
      ->type_name("INT");
  auto fields = std::make_shared<std::vector<std::string>>();
  addListFlag(cmd, "--fields", *fields,
              "print only these task members, in this order (comma-separated; \"status\" is the "
              "task's status)");
  cmd.run = [flags, limit, fields](Invocation& inv) -> Status {
    if (inv.FlagGiven("limit")) {
      auto n = parseLimit(*limit);
      if (!n) return Fail(std::move(n.error()));
      flags->limit = *n;
    }
    std::optional<std::vector<std::string>> only;
    if (inv.FlagGiven("fields")) {
      auto parsed = parseTaskFields(*fields);
      if (!parsed) return Fail(std::move(parsed.error()));
      only = std::move(*parsed);
    }
    auto rt = loadRuntime(inv.ctx);
    if (!rt) return Fail(std::move(rt.error()));
    auto tasks = runList(inv.ctx, *rt, *flags);
    if (!tasks) return Fail(std::move(tasks.error()));
    rt->withURLs(*tasks);
    if (!only) return writeResult(inv.out, *tasks);
    base::JsonWriter w;
    w.BeginArray();
    for (const auto& task : *tasks) writeTask(w, task, rt->cfg, {.fields = &*only});
    w.EndArray();
    return writeText(inv.out, w.Take());
  };
}

}  // namespace quarn::commands
