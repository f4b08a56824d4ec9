// `claim --next`: several agents acting as the same bot pick work at the same moment. Listing
// cannot tell them apart, so the server is the lock: the bot is assigned first, and only the
// agent whose assignment the server accepts goes on. The listing may be stale by then (the
// task completed, moved or blocked meanwhile), so the winner reads the task again and gives
// the assignment back when it is no longer ready, rather than reopening finished work.
#include "commands/claim_next.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/side_by_side.hpp"
#include "commands/claim.hpp"
#include "commands/list.hpp"

namespace quarn::commands {

namespace {

// How many candidates of one listing are raced for before listing again.
constexpr size_t kMaxClaimTries = 10;
// How often the ready tasks are listed again once every try of a listing was lost while
// candidates remained.
constexpr int kMaxRelistings = 2;
// Agents started together begin at a random one of this many most urgent candidates, so that
// they spread over the candidates instead of all racing for the first.
constexpr size_t kSpread = 4;

// The ready tasks an agent may race for: those without the bot among their assignees, the
// highest priority first, then the lowest index.
std::vector<client::Task> claimCandidates(std::vector<client::Task> ready, int64_t botID) {
  std::erase_if(ready, [botID](const client::Task& t) { return taskAssignedTo(t, botID); });
  std::stable_sort(ready.begin(), ready.end(), [](const client::Task& a, const client::Task& b) {
    if (a.Priority != b.Priority) return a.Priority > b.Priority;
    return a.Index < b.Index;
  });
  return ready;
}

// Where this agent starts among n candidates.
size_t startingCandidate(size_t n) {
  const size_t spread = std::min(n, kSpread);
  if (spread <= 1) return 0;
  std::random_device seed;
  std::uniform_int_distribution<size_t> pick(0, spread - 1);
  return pick(seed);
}

enum class Outcome { Won, Lost };

// Races for one task. Won: the bot holds it and it is still ready, so the claim goes on. Lost:
// another agent holds it, or it stopped being ready and the bot's assignment was taken back.
output::Result<Outcome> raceFor(const base::Context& ctx, Runtime& rt,
                                const client::Task& candidate) {
  const int64_t bot = rt.cfg.Bot.UserID;
  // Sent again only where it surely did not arrive: a 409 on a repeat could as well be
  // another agent's win as this one's, and the lock must never be held twice.
  if (auto assigned = rt.client.AddAssignee(ctx, candidate.ID, bot, client::Repeat::Checked);
      !assigned) {
    // The bot was not among the assignees when the task was listed: another agent has just
    // taken it. The task is left as that agent leaves it.
    if (assigned.error().Has(Code::Conflict)) return Outcome::Lost;
    // Whether this try won cannot be told: it counts as lost. If it won, the task stays held
    // by the bot with nobody at work on it, which `list --stale` finds and `release` frees.
    if (assigned.error().Is(client::ErrMaybeDone)) return Outcome::Lost;
    return Fail(std::move(assigned.error()));
  }
  auto fresh = rt.client.GetTask(ctx, candidate.ID);
  if (fresh && isReady(*fresh, rt.cfg)) return Outcome::Won;
  // Not ready any more, or its state cannot be told: the assignment is given back, so that it
  // does not hold a task nobody works on. A 404 means it is already gone.
  if (auto back = rt.client.RemoveAssignee(ctx, candidate.ID, bot);
      !back && !back.error().Has(Code::NotFound)) {
    return Fail(
        output::Wrapf(std::move(back.error()),
                      fmt::format("give back task {}", rt.cfg.FormatTaskID(candidate.Index))));
  }
  // A task deleted meanwhile is lost like any other; another failure ends the claim.
  if (!fresh && !fresh.error().Has(Code::NotFound)) return Fail(std::move(fresh.error()));
  return Outcome::Lost;
}

}  // namespace

output::Result<client::Task> runClaimNext(const base::Context& ctx, Runtime& rt) {
  ListFlags ready;
  ready.ready = true;
  // The branch label is looked up while the tasks are listed the first time; it is created,
  // when missing, only once a task is won.
  BranchTag tag = BranchTag::OfCurrentBranch(ctx);
  rt.client.ExpectSideBySide();
  for (int listing = 0; listing <= kMaxRelistings; ++listing) {
    output::Result<std::vector<client::Task>> found;
    std::vector<std::function<void()>> reads{[&] { found = listTasks(ctx, rt, ready); }};
    if (listing == 0) reads.emplace_back([&] { tag.LookUp(ctx, rt); });
    base::SideBySide(reads);
    QUARN_TRY(auto listed, std::move(found));
    std::vector<client::Task> candidates = claimCandidates(std::move(listed), rt.cfg.Bot.UserID);
    if (candidates.empty()) break;
    const size_t start = startingCandidate(candidates.size());
    const size_t tries = std::min(candidates.size(), kMaxClaimTries);
    for (size_t i = 0; i < tries; ++i) {
      const client::Task& candidate = candidates[(start + i) % candidates.size()];
      QUARN_TRY(auto outcome, raceFor(ctx, rt, candidate));
      if (outcome == Outcome::Won) return finishClaim(ctx, rt, candidate.ID, std::move(tag));
    }
    if (listing == kMaxRelistings) {
      return Fail(output::New(Code::Conflict, "every ready task is being claimed — try again"));
    }
  }
  return Fail(output::New(Code::NotFound, "no ready task to claim"));
}

}  // namespace quarn::commands
