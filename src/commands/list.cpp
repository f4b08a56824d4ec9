/*
 * Lists a project's tasks, narrowed by combinable filters, and prints them as one JSON array.
 * eachListed drives the work: it fetches pages through the client, tests the rows and hands the
 * passing ones to a callback. runList's callback appends JSON to a buffer, while listTasks's
 * callback collects records. Rows refer to each other and to users and labels by index into their
 * own page, so a callback must take what it needs before it returns. The command validates its
 * flag values first, then loads the runtime, and writes output once the whole listing has
 * succeeded.
 */
#include "commands/list.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/json_writer.hpp"
#include "base/strings.hpp"
#include "base/time.hpp"
#include "client/paging.hpp"
#include "client/task_page.hpp"
#include "commands/git.hpp"
#include "commands/task_members.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

// Stands in ListFlags::branch for a bare --branch until eachListed looks up the current git
// branch.
constexpr const char* kAutoBranch = "__auto__";

// Ends the listing once --limit tasks were kept: no further page is asked for.
const output::Sentinel errEnough{"enough tasks listed"};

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
    "                   may be repeated\n"
    "  --stale <d>      in progress, assigned to the bot, and not updated for the\n"
    "                   duration d (e.g. 2h, 90m): work whose agent has gone";

// Room for the whole output, judged from the first page: the pages to come are about as long
// as it, and the output of a task about as long as its text in the page. Only what is written
// is ever touched, so a filter that keeps little costs nothing.
size_t listOutputEstimate(const client::TaskPage& page) {
  // The clamp keeps the product below from being zero pages or overflowing on an absurd page
  // count. A first page of 50,000 bytes with 3 pages gives 150,000 + 4096 = 154,096, unless
  // maxListBodyBytes is lower.
  int64_t pages = std::clamp<int64_t>(page.TotalPages, 1, 1 << 20);
  auto bytes = static_cast<int64_t>(page.BodyBytes) * pages;
  return static_cast<size_t>(std::min<int64_t>(bytes + 4096, client::maxListBodyBytes));
}

// Asks the kernel to back the output buffer with huge pages where it can, and to map the
// part before the first huge page at once: megabytes of output would otherwise cost a page
// fault for every 4 KiB written.
void preferHugePages(std::string& buffer) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it, harmlessly
#endif
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t end = begin + buffer.capacity();
  // Rounds up to a 2 MiB boundary, and the next line rounds down, which the masks can do because
  // kHuge is a power of two. A 4 MiB buffer at 0x201000 ends at 0x601000, giving first 0x400000
  // and last 0x600000: one huge page, with the head from 0x201000 to 0x400000 populated
  // separately.
  uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  uintptr_t last = end & ~(kHuge - 1);
  // No whole aligned huge page fits. Going on would let the unsigned last - first wrap around when
  // last is smaller.
  if (last <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  uintptr_t headStart = (begin + pageSize - 1) & ~(pageSize - 1);
  if (first > headStart) {
    (void)madvise(reinterpret_cast<void*>(headStart), first - headStart, MADV_POPULATE_WRITE);
  }
}

}  // namespace

// Surrounding blanks are accepted, so " 25 " gives 25. Zero is refused because ListFlags::limit
// uses 0 for "no limit"; the message quotes the text as it was typed.
output::Result<int64_t> parseLimit(std::string_view raw) {
  int64_t n = 0;
  if (!base::ParseInt64(base::TrimSpace(raw), n) || n <= 0) {
    return Fail(output::New(Code::ValidationError, "--limit must be a positive integer, got {}",
                            base::Quote(raw)));
  }
  return n;
}

output::Result<base::Duration> parseStale(std::string_view raw) {
  auto d = base::ParseDuration(base::TrimSpace(raw));
  // A negative duration would move eachListed's cut-off into the future and let freshly updated
  // tasks pass as stale.
  if (!d || d->count() <= 0) {
    return Fail(output::New(Code::ValidationError,
                            "--stale must be a positive duration such as 2h or 45m, got {}",
                            base::Quote(raw)));
  }
  return *d;
}

// The span is a slice of page.Related, whose entries are row numbers in page.Tasks: first 4 and
// count 2 read Related[4] and Related[5]. A kNullRow entry has no task to look at and does not
// block.
bool isReady(const client::TaskPage& page, const client::TaskRow& task, const config::Config& cfg) {
  if (task.Done || page.CurrentBucketID(task, cfg.ViewID) != cfg.Buckets.Todo) return false;
  client::Span blocked = page.RelatedOfKind(task, "blocked");
  for (uint32_t i = 0; i < blocked.count; ++i) {
    uint32_t other = page.Related[blocked.first + i];
    if (other != client::kNullRow && !page.Tasks[other].Done) return false;
  }
  return true;
}

// Must keep the same rule as the page version above. A missing "blocked" entry means no blockers,
// and null pointers in the list are skipped.
bool isReady(const client::Task& task, const config::Config& cfg) {
  if (task.Done || task.CurrentBucketID(cfg.ViewID) != cfg.Buckets.Todo) return false;
  if (auto blocked = task.RelatedTasks.find("blocked"); blocked != task.RelatedTasks.end()) {
    for (const auto& other : blocked->second) {
      if (other && !other->Done) return false;
    }
  }
  return true;
}

bool taskAssignedTo(const client::Task& task, int64_t userID) {
  for (const auto& user : task.Assignees) {
    if (user && user->ID == userID) return true;
  }
  return false;
}

// This is not the opposite of isReady: the bucket plays no part here, and a done task is neither
// ready nor blocked.
bool isBlocked(const client::TaskPage& page, const client::TaskRow& task) {
  if (task.Done) return false;
  client::Span blocked = page.RelatedOfKind(task, "blocked");
  for (uint32_t i = 0; i < blocked.count; ++i) {
    uint32_t other = page.Related[blocked.first + i];
    if (other != client::kNullRow && !page.Tasks[other].Done) return true;
  }
  return false;
}

bool taskAssignedTo(const client::TaskPage& page, const client::TaskRow& task, int64_t userID) {
  for (uint32_t i = 0; i < task.Assignees.count; ++i) {
    const client::UserRow& user = page.Users[task.Assignees.first + i];
    // The present test comes first so that the ID of an absent row cannot count as a match.
    if (user.present && user.ID == userID) return true;
  }
  return false;
}

// Compares the full title exactly, so callers pass it with its namespace, as branchLabel builds it
// for eachListed.
bool taskHasLabel(const client::TaskPage& page, const client::TaskRow& task,
                  std::string_view title) {
  for (uint32_t i = 0; i < task.Labels.count; ++i) {
    const client::LabelRow& label = page.Labels[task.Labels.first + i];
    if (label.present && label.Title == title) return true;
  }
  return false;
}

// Takes flags by value because resolving a bare --branch overwrites flags.branch; the caller's
// copy keeps the marker. The lambdas share kept, label and statusBuckets by reference across all
// pages of one call.
output::Status eachListed(
    const base::Context& ctx, Runtime& rt, ListFlags flags,
    const std::function<void(const client::TaskPage&, const client::TaskRow&)>& keep) {
  client::TaskListOptions opts;
  opts.Filter = flags.filter;
  // The ready, stale and status tests compare a task's current bucket, so buckets are requested
  // along with the tasks.
  opts.Expand = {"buckets"};

  // The branch and the status buckets are worked out only when a task reaches their test,
  // so an empty result never fails on them.
  bool branchResolved = flags.branch != kAutoBranch;
  std::string label;
  // Runs parallel to flags.statuses: slot i caches the bucket of status i, and an empty slot has
  // not been worked out yet.
  std::vector<std::optional<int64_t>> statusBuckets(flags.statuses.size());
  int64_t kept = 0;
  // Work is stale when its task has not changed since this instant.
  const base::Time staleBefore = flags.stale ? base::Time::Now().Add(-*flags.stale) : base::Time{};

  // False drops the task and goes on, while an error ends the whole listing. The tests are AND-ed,
  // and the first that fails spares the later ones, including the git lookup.
  auto passes = [&](const client::TaskPage& page, const client::TaskRow& task) -> Result<bool> {
    int64_t bucket = page.CurrentBucketID(task, rt.cfg.ViewID);
    if (flags.ready && !isReady(page, task, rt.cfg)) return false;
    if (flags.blocked && !isBlocked(page, task)) return false;
    if (flags.mine && !taskAssignedTo(page, task, rt.cfg.Bot.UserID)) return false;
    if (flags.stale) {
      if (task.Done || bucket != rt.cfg.Buckets.InProgress) return false;
      if (!taskAssignedTo(page, task, rt.cfg.Bot.UserID)) return false;
      // With --stale 2h at 12:00 the cut-off is 10:00: a task updated at 9:30 passes, one updated
      // at 11:00 does not.
      if (!(task.Updated.Instant() < staleBefore)) return false;
    }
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
      // Built for the first task that gets this far and reused for the rest.
      if (label.empty()) label = branchLabel(flags.branch);
      if (!taskHasLabel(page, task, label)) return false;
    }
    if (!flags.statuses.empty()) {
      bool matched = false;
      // Statuses are OR-ed among themselves. The loop stops at the first match, so a later name is
      // parsed only once some task has failed to match the ones before it.
      for (size_t i = 0; i < flags.statuses.size() && !matched; ++i) {
        if (!statusBuckets[i]) {
          QUARN_TRY(auto st, status::Parse(flags.statuses[i]));
          QUARN_TRY(auto id, status::BucketID(st, rt.cfg.Buckets));
          statusBuckets[i] = id;
        }
        matched = *statusBuckets[i] == bucket;
      }
      if (!matched) return false;
    }
    return true;
  };
  auto visit = [&](const client::TaskPage& page) -> Status {
    for (uint32_t i : page.Items) {
      if (i == client::kNullRow) continue;
      QUARN_TRY(auto pass, passes(page, page.Tasks[i]));
      if (!pass) continue;
      keep(page, page.Tasks[i]);
      // Counted after keep, so the task that reaches the limit is still delivered: with limit 3,
      // the third kept task ends the listing. Without a limit kept stays 0.
      if (flags.limit > 0 && ++kept >= flags.limit) return Fail(output::Error(errEnough));
    }
    return {};
  };
  // Each item still to come may be one more kept task: with a limit, no page is asked for
  // ahead that the tasks already on their way could make unnecessary.
  auto wanted = [&]() -> int64_t { return flags.limit > 0 ? flags.limit - kept : -1; };
  auto st = rt.client.EachTaskPage(ctx, rt.cfg.ProjectID, &opts, visit, wanted);
  // errEnough is a normal end and becomes success; other failures go to the caller.
  if (!st && !st.error().Is(errEnough)) return Fail(std::move(st.error()));
  return {};
}

output::Result<std::string> runList(const base::Context& ctx, Runtime& rt, ListFlags flags,
                                    const std::vector<std::string>* fields) {
  // Every task's web link is this prefix and its id.
  std::string urlPrefix = rt.cfg.TaskURL(0);
  // Relies on TaskURL(0) ending in the id: dropping the final "0" leaves the prefix.
  urlPrefix.pop_back();
  const std::string urlPrefixJson = client::URLPrefixJson(urlPrefix);

  // The kept tasks are written into one buffer as each page arrives, so no page outlives the
  // next one; the buffer is sized once from the first page.
  std::string out;
  bool reserved = false;
  bool first = true;
  auto keep = [&](const client::TaskPage& page, const client::TaskRow& task) {
    if (!reserved) {
      // Must come before preferHugePages, which works on the buffer's current address and
      // capacity; a later reallocation would move the text out of the advised memory.
      out.reserve(listOutputEstimate(page));
      preferHugePages(out);
      reserved = true;
    }
    // The separator goes in front of each task, so the last one needs no special care: two tasks
    // give [a,b] once the closing bracket is added.
    out += first ? '[' : ',';
    first = false;
    if (fields == nullptr) {
      page.AppendJson(out, task, urlPrefixJson);
      return;
    }
    // Selecting members needs a full record. Records come without web links, so withURLs adds them
    // before writing, whereas AppendJson above gets the prefix directly.
    client::Task record = page.ToTask(task);
    rt.withURLs(record);
    base::JsonWriter w;
    writeTask(w, record, rt.cfg, {.fields = fields});
    out += w.Take();
  };
  QUARN_TRY_STATUS(eachListed(ctx, rt, std::move(flags), keep));
  // If first is still true nothing was kept and no bracket was opened, so the empty array is
  // written whole.
  out += first ? "[]\n" : "]\n";
  return out;
}

output::Result<std::vector<client::Task>> listTasks(const base::Context& ctx, Runtime& rt,
                                                    ListFlags flags) {
  std::vector<client::Task> tasks;
  auto keep = [&](const client::TaskPage& page, const client::TaskRow& task) {
    // Copies the row into a record of its own, since the page is not kept after its visit.
    tasks.push_back(page.ToTask(task));
  };
  QUARN_TRY_STATUS(eachListed(ctx, rt, std::move(flags), keep));
  return tasks;
}

// The options write into flags when the command line is parsed, so flags must outlive this call
// and stay at the same address.
void addListFilterFlags(Command& cmd, ListFlags& flags, unsigned which) {
  if (which & kFilterReady) {
    cmd.app->add_flag("--ready", flags.ready, "only ready-to-start tasks (Todo bucket, not done)");
  }
  if (which & kFilterMine) {
    cmd.app->add_flag("--mine", flags.mine, "only tasks assigned to the quarn bot");
  }
  if (which & kFilterBranch) {
    cmd.app->add_option("--branch", flags.branch,
                        "only tasks tagged 'quarn:branch:<name>' (omit value for current branch)");
    // Lets --branch stand without a value; eachListed recognises the marker and resolves it.
    cmd.bareValues["branch"] = kAutoBranch;
  }
  if (which & kFilterServer) {
    cmd.app->add_option("--filter", flags.filter,
                        "raw Kolvano filter expression, applied server-side");
  }
  if (which & kFilterStatus) {
    addListFlag(cmd, "--status", flags.statuses, "filter by status (repeatable)");
  }
  if (which & kFilterBlocked) {
    cmd.app->add_flag("--blocked", flags.blocked,
                      "only tasks waiting on a blocker (not done, blocked by an open task)");
  }
}

void addListCmd(Tree& tree) {
  // Shared ownership keeps the option targets alive after this function returns: parsing fills
  // them, and cmd.run, which captures the pointers, reads them later.
  auto flags = std::make_shared<ListFlags>();
  Command& cmd = tree.Add({.use = "list",
                           .aliases = {"ls"},
                           .shortHelp = "List tasks in the configured project",
                           .longHelp = kListLong});
  addListFilterFlags(cmd, *flags, kAllListFilters);
  auto stale = std::make_shared<std::string>();
  cmd.app->add_option("--stale", *stale,
                      "only tasks in progress, held by the bot and not updated for this long "
                      "(e.g. 2h)");
  // Held as text so that parseLimit judges the value and words the error; --stale is treated the
  // same way.
  auto limit = std::make_shared<std::string>();
  cmd.app->add_option("--limit", *limit, "print at most this many tasks (fetching stops there)")
      ->type_name("INT");
  auto fields = std::make_shared<std::vector<std::string>>();
  addListFlag(cmd, "--fields", *fields,
              "print only these task members, in this order (comma-separated; \"status\" is the "
              "task's status)");
  cmd.run = [flags, limit, stale, fields](Invocation& inv) -> Status {
    // Asks whether the flag was given, not whether the text is empty, so an explicit empty value
    // is refused instead of being ignored.
    if (inv.FlagGiven("limit")) {
      QUARN_TRY(auto n, parseLimit(*limit));
      flags->limit = n;
    }
    if (inv.FlagGiven("stale")) {
      QUARN_TRY(auto d, parseStale(*stale));
      flags->stale = d;
    }
    // Lives until runList returns, because runList gets a pointer into it; a null pointer means
    // whole tasks.
    std::optional<std::vector<std::string>> only;
    if (inv.FlagGiven("fields")) {
      QUARN_TRY(only, parseTaskFields(*fields));
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    QUARN_TRY(auto text, runList(inv.ctx, *rt, *flags, only ? &*only : nullptr));
    // Written in one go after runList has succeeded, so a page that fails midway leaves no partial
    // array on standard output.
    inv.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the stream is tested brings out errors that buffering would otherwise hide,
    // such as a full disk.
    inv.out.flush();
    if (!inv.out) return Fail(output::Error("write standard output: write failed"));
    return {};
  };
}

}  // namespace quarn::commands
