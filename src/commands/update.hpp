#pragma once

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

// Resolves the relation flags of the task with this id; a task named as its own blocker or
// parent, or named both to add and to remove, is a VALIDATION_ERROR. Changes nothing.
output::Result<RelationEdits> resolveRelationEdits(const base::Context& ctx, Runtime& rt,
                                                   int64_t id, const UpdateFlags& flags);

// Applies the flags to the task in the documented order: comments, patch, move, labels,
// relations, then a final fetch when anything but the patch changed.
output::Result<client::Task> runUpdate(const base::Context& ctx, Runtime& rt, int64_t id,
                                       const UpdateFlags& flags,
                                       const RelationEdits& relations = {});

void addUpdateCmd(Tree& tree);

}  // namespace quarn::commands
