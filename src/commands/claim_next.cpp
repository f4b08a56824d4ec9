// `claim --next`: several agents acting as the same bot pick work at the same moment. Listing
// cannot tell them apart, so the server is the lock: the bot is assigned first, and only the
// agent whose assignment the server accepts goes on to move and tag the task.
#include "commands/claim_next.hpp"

#include <algorithm>

#include "commands/claim.hpp"
#include "commands/list.hpp"

namespace quarn::commands {

namespace {

// How many lost races one run accepts before it reports that nothing is left.
constexpr size_t kMaxClaimTries = 10;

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

}  // namespace

output::Result<client::Task> runClaimNext(const base::Context& ctx, Runtime& rt) {
  ListFlags ready;
  ready.ready = true;
  QUARN_TRY(auto listed, listTasks(ctx, rt, ready));
  std::vector<client::Task> candidates = claimCandidates(std::move(listed), rt.cfg.Bot.UserID);
  const size_t tries = std::min(candidates.size(), kMaxClaimTries);
  for (size_t i = 0; i < tries; ++i) {
    const int64_t id = candidates[i].ID;
    if (auto assigned = rt.client.AddAssignee(ctx, id, rt.cfg.Bot.UserID); !assigned) {
      // The bot was not among the assignees when the task was listed: another agent has
      // just taken it. The task is left as that agent leaves it.
      if (assigned.error().Has(Code::Conflict)) continue;
      return Fail(std::move(assigned.error()));
    }
    return finishClaim(ctx, rt, id);
  }
  return Fail(output::New(Code::NotFound, "no ready task to claim"));
}

}  // namespace quarn::commands
