#include "commands/git.hpp"

#include "base/process.hpp"
#include "base/strings.hpp"

extern char** environ;

namespace quarn::commands {

namespace {

// The process environment without any GIT_ variable (git sets them while running hooks, and
// they would point branch detection elsewhere), plus GIT_OPTIONAL_LOCKS=0 at the end.
std::vector<std::string> scrubGitEnv(const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  env.reserve(environment.size() + 1);
  for (const auto& entry : environment) {
    if (!entry.starts_with("GIT_")) env.push_back(entry);
  }
  env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return env;
}

}  // namespace

output::Result<std::string> runGit(const base::Context& ctx, const std::vector<std::string>& args) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  base::ProcessOptions options;
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = scrubGitEnv(environment);
  auto result = base::RunProcess(ctx, options);
  if (!result) return Fail(std::move(result.error()));
  return std::string(base::TrimRight(result->out, "\r\n"));
}

std::string currentGitBranch(const base::Context& ctx) {
  auto out = runGit(ctx, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!out) return "";
  std::string branch(base::TrimSpace(*out));
  return branch == "HEAD" ? "" : branch;
}

std::string branchLabel(const std::string& branch) { return "quarn:branch:" + branch; }

}  // namespace quarn::commands
