/*
 * Runs git as a child process under a filtered copy of this process's environment and returns its
 * output with the line endings at its end cut off.
 */
#include "base/git.hpp"

#include "base/process.hpp"
#include "base/strings.hpp"

extern char** environ;

namespace quarn::base {

std::vector<std::string> ScrubGitEnv(const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  env.reserve(environment.size() + 1);
  for (const auto& entry : environment) {
    if (!entry.starts_with("GIT_")) env.push_back(entry);
  }
  // The loop has already dropped an inherited GIT_OPTIONAL_LOCKS, so the result holds exactly one
  // entry of that name.
  env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return env;
}

output::Result<std::string> RunGit(const Context& ctx, const std::vector<std::string>& args,
                                   const std::string& dir) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  ProcessOptions options;
  options.argv.push_back("git");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = ScrubGitEnv(environment);
  options.dir = dir;
  QUARN_TRY(auto result, RunProcess(ctx, options));
  return std::string(TrimRight(result.out, "\r\n"));
}

}  // namespace quarn::base
