/*
 * Turns the relation flags of an update into server calls in three stages. Add queues one lookup
 * per task reference, and the caller has to run those calls before Edits reads their results.
 * Edits sends nothing itself: it drops repeated ids and refuses contradictory requests.
 * applyRelationEdits then makes the changes one by one and stops at the first failure, so earlier
 * changes stay on the server, and running the same update again gets past them.
 */
#include "commands/relation_edits.hpp"

#include <algorithm>

#include "commands/claim.hpp"
#include "commands/update.hpp"

namespace quarn::commands {

namespace {

bool contains(const std::vector<int64_t>& ids, int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The ids found, each once, or the first failure.
output::Result<std::vector<int64_t>> distinct(std::vector<output::Result<int64_t>>& found) {
  std::vector<int64_t> ids;
  for (auto& one : found) {
    QUARN_TRY(auto id, std::move(one));
    // Keeps the order of first mention: lookups that found 7, 9, 7 give 7, 9.
    if (!contains(ids, id)) ids.push_back(id);
  }
  return ids;
}

output::Status relate(const base::Context& ctx, Runtime& rt, int64_t id, const char* kind,
                      int64_t other) {
  if (auto made = rt.client.CreateRelation(ctx, id, other, kind);
      !made && !made.error().Has(Code::Conflict)) {
    return Fail(std::move(made.error()));
  }
  return {};
}

output::Status unrelate(const base::Context& ctx, Runtime& rt, int64_t id, const char* kind,
                        int64_t other) {
  // The kind comes before the other id here, but after it in CreateRelation.
  if (auto removed = rt.client.DeleteRelation(ctx, id, kind, other);
      !removed && !removed.error().Has(Code::NotFound)) {
    return Fail(std::move(removed.error()));
  }
  return {};
}

// The ids of the tasks current lists under the relation kind.
std::vector<int64_t> relatedIDs(const client::Task& current, const char* kind) {
  std::vector<int64_t> ids;
  if (auto it = current.RelatedTasks.find(kind); it != current.RelatedTasks.end()) {
    for (const auto& other : it->second) {
      if (other) ids.push_back(other->ID);
    }
  }
  return ids;
}

}  // namespace

void RelationLookups::Add(const base::Context& ctx, Runtime& rt, const UpdateFlags& flags,
                          std::vector<std::function<void()>>& calls) {
  // Sized before any call is queued, because each call writes its result by index. The calls hold
  // this object, ctx, rt and flags by reference, so all four must outlive them, and these vectors
  // must not be resized meanwhile.
  addBlockedBy_.resize(flags.addBlockedBy.size());
  removeBlockedBy_.resize(flags.removeBlockedBy.size());
  for (size_t i = 0; i < flags.addBlockedBy.size(); ++i) {
    calls.emplace_back([&, i] { addBlockedBy_[i] = rt.resolveTaskID(ctx, flags.addBlockedBy[i]); });
  }
  for (size_t i = 0; i < flags.removeBlockedBy.size(); ++i) {
    calls.emplace_back(
        [&, i] { removeBlockedBy_[i] = rt.resolveTaskID(ctx, flags.removeBlockedBy[i]); });
  }
  if (flags.parentIsSet) {
    calls.emplace_back([&] { parent_ = rt.resolveTaskID(ctx, flags.parent); });
  }
}

output::Result<RelationEdits> RelationLookups::Edits(int64_t id, const UpdateFlags& flags) {
  if (flags.parentIsSet && flags.removeParent) {
    return Fail(
        output::New(Code::ValidationError, "--parent and --remove-parent exclude each other"));
  }
  RelationEdits edits;
  edits.removeParent = flags.removeParent;
  QUARN_TRY(edits.addBlockedBy, distinct(addBlockedBy_));
  QUARN_TRY(edits.removeBlockedBy, distinct(removeBlockedBy_));
  if (parent_) {
    QUARN_TRY(edits.parent, std::move(*parent_));
  }

  // These checks compare resolved ids, not the text typed, so two spellings of one task, such as
  // "#12" and "12", are still caught.
  if (contains(edits.addBlockedBy, id)) {
    return Fail(output::New(Code::ValidationError, "a task cannot block itself"));
  }
  // An empty parent never equals an id, so this passes when no parent was given.
  if (edits.parent == id) {
    return Fail(output::New(Code::ValidationError, "a task cannot be its own parent"));
  }
  for (int64_t other : edits.addBlockedBy) {
    if (contains(edits.removeBlockedBy, other)) {
      return Fail(output::New(Code::ValidationError,
                              "--blocked-by and --remove-blocked-by name the same task"));
    }
  }
  return edits;
}

output::Status applyRelationEdits(const base::Context& ctx, Runtime& rt, int64_t id,
                                  const client::Task& current, const RelationEdits& edits) {
  for (int64_t other : edits.addBlockedBy) {
    if (auto st = relate(ctx, rt, id, kRelationBlocked, other); !st) return st;
  }
  for (int64_t other : edits.removeBlockedBy) {
    if (auto st = unrelate(ctx, rt, id, kRelationBlocked, other); !st) return st;
  }
  if (!edits.parent && !edits.removeParent) return {};
  // The parents come from the caller's copy of the task, not from a new fetch, so a parent missing
  // from that copy is not removed.
  const std::vector<int64_t> parents = relatedIDs(current, kRelationParent);
  // A task has one parent: any other is removed before the new one is set.
  for (int64_t old : parents) {
    // With parents 4 and 9 and a new parent 9, only 4 is removed and nothing is created below.
    // Under removeParent the new parent is empty, matches none, and every old one goes.
    if (old == edits.parent) continue;
    if (auto st = unrelate(ctx, rt, id, kRelationParent, old); !st) return st;
  }
  if (edits.parent && !contains(parents, *edits.parent)) {
    return relate(ctx, rt, id, kRelationParent, *edits.parent);
  }
  return {};
}

}  // namespace quarn::commands
