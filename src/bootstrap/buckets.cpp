/*
 * Finds or creates a bucket for each known status in a project's view and returns their IDs.
 * bootstrapBuckets fills one map, keyed by status text, first from the server's listing and then
 * from newly created buckets; confirmBootstrap stands between the two unless approval was given in
 * advance. The final IDs are read from that map, and a status still without a bucket turns the
 * result into an error.
 */
#include "bootstrap/buckets.hpp"

#include <map>

#include "base/strings.hpp"
#include "bootstrap/progress.hpp"
#include "status/status.hpp"

namespace quarn::bootstrap {

namespace {

// Bounds the question loop, so input that never reads as an answer ends in an error.
constexpr int kMaxUnclearAnswers = 5;

// Asks whether to create the missing buckets until the answer is understood.
output::Status confirmBootstrap(const std::vector<std::string>& missing, const Options& opts,
                                auth::Prompter& prompter) {
  std::string names = base::Join(missing, ", ");
  if (opts.Out != nullptr) *opts.Out << fmt::format("Missing canonical buckets: {}\n", names);
  int unclear = 0;
  for (;;) {
    QUARN_TRY(auto answer, prompter.ReadLine("Bootstrap missing buckets? [Y/n/abort]: "));
    std::string a = base::UnicodeLower(base::TrimSpace(answer));
    // Enter alone approves, in line with the capital Y of the prompt.
    if (a.empty() || a == "y" || a == "yes") return {};
    // Declining and aborting both end in a ValidationError; only the text differs, with the
    // missing names listed for a person who will create them by hand.
    if (a == "n" || a == "no") {
      return Fail(output::New(
          Code::ValidationError,
          "canonical buckets missing — either re-run `quarn init` and answer Y to let quarn "
          "bootstrap them, or create the missing buckets ({}) manually in Kolvano's UI and "
          "re-run `quarn init`",
          names));
    }
    if (a == "a" || a == "abort") {
      return Fail(output::New(Code::ValidationError, "user aborted bucket bootstrap"));
    }
    if (++unclear > kMaxUnclearAnswers) {
      return Fail(output::New(Code::ValidationError,
                              "could not understand bucket bootstrap answer after {} attempts — "
                              "aborting; re-run `quarn init` and answer y, n, or abort",
                              kMaxUnclearAnswers));
    }
    if (opts.Out != nullptr) {
      *opts.Out << fmt::format("didn't understand {}, please answer y or n (or abort)\n",
                               base::Quote(answer));
    }
  }
}

}  // namespace

output::Result<config::Buckets> bootstrapBuckets(const base::Context& ctx, client::Client& c,
                                                 int64_t projectID, int64_t viewID,
                                                 const Options& opts, auth::Prompter& prompter) {
  QUARN_TRY(auto buckets, c.ListBuckets(ctx, projectID, viewID));
  std::map<std::string, client::Bucket> mapped;  // by status text
  std::vector<std::string> missing;
  // The first matching bucket in listing order wins for each status; break keeps later matches
  // out. The canonical titles of statuses without a match are gathered for the question.
  for (const auto& s : status::All()) {
    for (const auto& b : buckets) {
      if (status::MatchBucketTitle(s, b.Title)) {
        mapped.emplace(s.Text(), b);
        break;
      }
    }
    if (!mapped.contains(s.Text())) missing.push_back(s.BucketTitle());
  }
  // With SkipBucketBootstrap nothing is asked or created, and missing buckets are left to the
  // check of the IDs at the end.
  if (!missing.empty() && !opts.SkipBucketBootstrap) {
    if (!opts.AutoApproveBuckets) {
      QUARN_TRY_STATUS(confirmBootstrap(missing, opts, prompter));
    }
    for (const auto& s : status::All()) {
      if (mapped.contains(s.Text())) continue;
      client::Bucket draft;
      draft.Title = s.BucketTitle();
      auto created = c.CreateBucket(ctx, projectID, viewID, &draft);
      // The first failed creation ends the step; buckets already created in this loop are not
      // removed.
      if (!created) {
        return Fail(output::WrapAs(Code::Unknown, std::move(created.error()),
                                   "create bucket {}: {}", base::Quote(draft.Title),
                                   created.error()));
      }
      progress(opts.Out, "Created bucket {} (id={})", base::Quote(draft.Title), created->ID);
      mapped.emplace(s.Text(), *created);
    }
  }
  // Reports only buckets whose title differs from the canonical one, so those adopted under their
  // canonical title go by silently.
  for (const auto& s : status::All()) {
    auto it = mapped.find(s.Text());
    if (it != mapped.end() && it->second.Title != s.BucketTitle()) {
      progress(opts.Out, "Reusing existing bucket {} as {} (id={})", base::Quote(it->second.Title),
               s.BucketTitle(), it->second.ID);
    }
  }
  // 0 stands for a status without a bucket.
  auto bucketID = [&](const status::Status& s) -> int64_t {
    auto it = mapped.find(s.Text());
    return it == mapped.end() ? 0 : it->second.ID;
  };
  // The IDs are given by position, so their order must follow the fields of config::Buckets.
  config::Buckets result{bucketID(status::StatusTodo), bucketID(status::StatusInProgress),
                         bucketID(status::StatusInReview), bucketID(status::StatusCompleted),
                         bucketID(status::StatusScrapped)};
  if (result.Todo == 0 || result.InProgress == 0 || result.InReview == 0 || result.Done == 0 ||
      result.Scrapped == 0) {
    return Fail(output::New(
        Code::ValidationError,
        "canonical buckets missing — either re-run `quarn init` and let quarn bootstrap them, or "
        "create the missing canonical buckets (Todo / In Progress / In Review / Done / Scrapped) "
        "manually in Kolvano's UI and re-run `quarn init`"));
  }
  return result;
}

}  // namespace quarn::bootstrap
