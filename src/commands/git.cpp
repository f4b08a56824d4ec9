#include "commands/git.hpp"

#include "base/git.hpp"
#include "base/strings.hpp"

namespace quarn::commands {

std::string currentGitBranch(const base::Context& ctx) {
  auto out = base::RunGit(ctx, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!out) return "";
  std::string branch(base::TrimSpace(*out));
  return branch == "HEAD" ? "" : branch;
}

std::string branchLabel(const std::string& branch) { return "quarn:branch:" + branch; }

}  // namespace quarn::commands
