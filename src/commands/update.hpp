#pragma once

#include <string>
#include <vector>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct updateFlags {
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
};

struct composedDescription {
  std::string text;
  bool changed = false;
};

// The description after the replace and append edits of the flags.
output::Result<composedDescription> composeDescription(const std::string& existing,
                                                       const updateFlags& flags);

// Applies the flags to the task in the documented order: comments, patch, move, labels,
// then a final fetch when anything but the patch changed.
output::Result<client::Task> runUpdate(const base::Context& ctx, runtime& rt, int64_t id,
                                       const updateFlags& flags);

void addUpdateCmd(Tree& tree);

}  // namespace quarn::commands
