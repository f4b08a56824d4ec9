// `close-merged`: agents put "Refs: WEB-12" on their commits and never close tasks
// themselves; once the commits land on the main branch (a CI step after a push, or a local
// post-merge hook), this completes the tasks they name.
#include "commands/close_merged.hpp"

#include <fmt/format.h>

#include <string_view>
#include <unordered_set>

#include "auth/callback_page.hpp"
#include "base/strings.hpp"
#include "commands/commit_refs.hpp"
#include "commands/task_ref.hpp"
#include "commands/update.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kCloseMergedLong =
    "Reads the commit messages of a git revision range (default HEAD^..HEAD: for a\n"
    "merge commit, every commit it merged; the whole history when HEAD has no parent)\n"
    "and completes each task named on a \"Refs:\" trailer line (\"Refs: WEB-12, #13\")\n"
    "that is not done yet: the task moves to Completed, is marked done and gets a\n"
    "comment naming the commit. Prints the tasks it completed as a JSON array.\n"
    "\n"
    "A \"PROJ-\" prefix counts only when it is the project_identifier of .quarn.yml;\n"
    "without one, only #NN and NN name tasks. A reference that names no task of this\n"
    "project is a warning on stderr. Each task is looked up once, and one run follows\n"
    "at most 1000 tasks. Running it again over the same range changes nothing.\n"
    "Unattended runs need QUARN_TOKEN and QUARN_SERVER set; nothing is asked.\n"
    "\n"
    "Examples:\n"
    "  quarn close-merged                          # in a post-merge hook\n"
    "  quarn close-merged \"$BEFORE..$AFTER\"        # in CI after a push to main";

bool isReferenceError(const output::Error& e) {
  return e.Has(Code::ValidationError) || e.Has(Code::NotFound);
}

bool isDone(const client::Task& task, const config::Config& cfg) {
  const int64_t bucket = task.CurrentBucketID(cfg.ViewID);
  return task.Done ||
         (bucket != 0 && (bucket == cfg.Buckets.Done || bucket == cfg.Buckets.Scrapped));
}

}  // namespace

std::string completionComment(const std::string& shortHash, const std::string& subject) {
  return fmt::format("<p>Completed by commit <code>{}</code>: {}</p>", auth::htmlEscape(shortHash),
                     auth::htmlEscape(subject));
}

namespace {

// How many distinct tasks one run looks up at most. Commit messages are anyone's text: a
// trailer with thousands of numbers would otherwise send thousands of requests.
constexpr size_t kMaxFollowedRefs = 1000;

// Completes every task the commits reference that is not done yet, each once, in the order
// first referenced (with dryRun, only collects them). Each task is looked up once however it
// is written (12, #12, WEB-12), and at most kMaxFollowedRefs of them; a reference that names
// no task of the project is a warning line, once per word, and any other failure ends the
// run. Returns the tasks completed.
output::Result<std::vector<client::Task>> runCloseMerged(const base::Context& ctx, Runtime& rt,
                                                         const std::vector<CommitRefs>& commits,
                                                         bool dryRun, std::ostream& warnings) {
  auto warn = [&](const CommitRefs& commit, const output::Error& e) {
    warnings << base::TerminalSafe(
                    fmt::format("warning: commit {}: {}", commit.shortHash, e.message()))
             << '\n';
  };
  std::vector<client::Task> completed;
  std::unordered_set<int64_t> seenIndexes;
  std::unordered_set<std::string_view> refusedWords;
  size_t notFollowed = 0;
  for (const auto& commit : commits) {
    for (const auto& ref : commit.refs) {
      auto index = parseCommitTaskRef(ref, rt.cfg.ProjectIdentifier);
      if (!index) {
        if (refusedWords.insert(ref).second) warn(commit, index.error());
        continue;
      }
      if (!seenIndexes.insert(*index).second) continue;
      if (seenIndexes.size() > kMaxFollowedRefs) {
        ++notFollowed;
        continue;
      }
      auto id = rt.lookupByIndex(ctx, *index);
      if (!id) {
        if (!isReferenceError(id.error())) return Fail(std::move(id.error()));
        warn(commit, id.error());
        continue;
      }

      QUARN_TRY(auto task, rt.client.GetTask(ctx, *id));
      if (isDone(task, rt.cfg)) continue;
      if (dryRun) {
        completed.push_back(std::move(task));
        continue;
      }
      UpdateFlags complete;
      complete.statusName = status::StatusCompleted.Text();
      complete.comment = completionComment(commit.shortHash, commit.subject);
      QUARN_TRY(auto done, runUpdate(ctx, rt, *id, complete));
      completed.push_back(std::move(done));
    }
  }
  if (notFollowed > 0) {
    warnings << fmt::format(
        "warning: {} more task references not followed: one run follows at most {} — run "
        "close-merged again over a smaller range\n",
        notFollowed, kMaxFollowedRefs);
  }
  return completed;
}

}  // namespace

void addCloseMergedCmd(Tree& tree) {
  auto dryRun = std::make_shared<bool>(false);
  Command& cmd =
      tree.Add({.use = "close-merged [RANGE]",
                .shortHelp = "Complete the tasks that merged commits name on Refs: lines",
                .longHelp = kCloseMergedLong});
  cmd.app->add_flag("--dry-run", *dryRun, "print the tasks it would complete; change nothing");
  cmd.run = [dryRun](Invocation& inv) -> Status {
    if (inv.args.size() > 1) {
      return Fail(
          output::Error(fmt::format("accepts at most 1 arg(s), received {}", inv.args.size())));
    }
    std::string range = inv.args.empty() ? "" : inv.args[0];
    if (range.starts_with("-")) {
      return Fail(
          output::New(Code::ValidationError, "invalid revision range {}", base::Quote(range)));
    }
    QUARN_TRY(auto rt, loadRuntime(inv.ctx));
    if (range.empty()) range = defaultCommitRange(inv.ctx);
    QUARN_TRY(auto commits, readCommitRefs(inv.ctx, range));
    QUARN_TRY(auto tasks, runCloseMerged(inv.ctx, rt, commits, *dryRun, inv.err));
    rt.withURLs(tasks);
    return writeResult(inv.out, tasks);
  };
}

}  // namespace quarn::commands
