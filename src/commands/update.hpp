#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/relation_edits.hpp"
#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct UpdateFlags {
  std::string statusName;
  std::string title;
  int64_t priority = 0;
  bool priorityIsSet = false;
  std::vector<std::string> addLabels;
  std::vector<std::string> removeLabels;
  std::string description;
  bool descriptionIsSet = false;
  std::string replaceOld;
  std::string replaceNew;
  std::string descriptionApp;
  std::string comment;
  std::string reason;
  std::string ifUnchangedSince;
  std::vector<std::string> addBlockedBy;
  std::vector<std::string> removeBlockedBy;
  std::string parent;
  bool parentIsSet = false;
  bool removeParent = false;
};

// The task references of the relation flags, looked up side by side with the other reads of
// an update. Changes nothing.
class RelationLookups {
 public:
  // Adds the lookups to calls, to be run side by side (base::SideBySide); they fill this
  // object.
  void Add(const base::Context& ctx, Runtime& rt, const UpdateFlags& flags,
           std::vector<std::function<void()>>& calls);
  // The relation changes of the task with this id, once the lookups ran: the first failure
  // in the order of the flags, as looking them up one after another would meet it. A task
  // named as its own blocker or parent, or named both to add and to remove, is a
  // VALIDATION_ERROR.
  output::Result<RelationEdits> Edits(int64_t id, const UpdateFlags& flags);

 private:
  std::vector<output::Result<int64_t>> addBlockedBy_;
  std::vector<output::Result<int64_t>> removeBlockedBy_;
  std::optional<output::Result<int64_t>> parent_;
};

// What looking up each --label-add value found, in the order of the values.
using LabelLookups = std::vector<output::Result<std::optional<client::Label>>>;

// Applies the flags to the task in the documented order: comments, patch, move, labels,
// relations, then a final fetch when anything but the patch changed. labels, when given,
// holds the labels already looked up; the others are looked up when attached.
output::Result<client::Task> runUpdate(const base::Context& ctx, Runtime& rt, int64_t id,
                                       const UpdateFlags& flags,
                                       const RelationEdits& relations = {},
                                       LabelLookups* labels = nullptr);

void addUpdateCmd(Tree& tree);

}  // namespace quarn::commands
