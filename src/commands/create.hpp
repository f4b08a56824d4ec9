#pragma once

#include <string>
#include <vector>

#include "commands/runtime.hpp"
#include "commands/tree.hpp"

namespace quarn::commands {

struct createFlags {
  std::string description;
  std::string statusName = "todo";
  int64_t priority = 0;
  std::vector<std::string> labels;
  std::string parent;
  std::vector<std::string> blockedBy;
};

// Creates the task with its status, labels and relations; returns it as the server has it.
output::Result<client::Task> runCreate(const base::Context& ctx, runtime& rt,
                                       const std::string& title, const createFlags& flags);

void addCreateCmd(Tree& tree);

}  // namespace quarn::commands
