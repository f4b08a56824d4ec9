// Onboarding a repository from end to end: server, trust, the person's login, project, view,
// buckets, bot user, sharing, the bot's token, .quarn.yml and the agent hooks.
#pragma once

#include <optional>
#include <string>

#include "auth/prompter.hpp"
#include "base/context.hpp"
#include "bootstrap/options.hpp"
#include "fsutil/root_dir.hpp"
#include "output/error.hpp"
#include "trust/gate.hpp"

namespace quarn::bootstrap {

output::Result<Result> Init(const base::Context& ctx, Options& opts);

// Where the config file goes: inside the repository (written through the root handle) or
// at a plain path outside it.
struct configDest {
  std::string path;
  fsutil::RootDir* root = nullptr;  // null when the path lies outside the repository
  std::string rel;

  output::Result<bool> exists() const;
  output::Status save(config::Config& cfg) const;
};

struct openedRoot {
  std::string path;
  fsutil::RootDir handle;
};
output::Result<openedRoot> openRepoRoot(const base::Context& ctx, const std::string& repoRoot);
output::Result<configDest> newConfigDest(fsutil::RootDir& root, const std::string& repoRoot,
                                         const std::string& path);
// The path relative to the repository root, decided by directory identity (device and
// inode), so links and other spellings of the root are recognised; empty when outside.
std::optional<std::string> repoRelative(const std::string& repoRoot, const std::string& path);

output::Status confirmOverwriteExistingConfig(const Options& opts, const configDest& dest,
                                              auth::Prompter& prompter);
// Trusts the typed server, or asks about the canonical one when discovery changed its scheme.
output::Status trustServer(const trust::Gate& gate, const std::string& typed,
                           const std::string& canonical);

}  // namespace quarn::bootstrap
