// The task references that commit messages carry on "Refs:" trailer lines, read from git.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::commands {

struct CommitRefs {
  std::string shortHash;
  std::string subject;
  // The words of the commit's "Refs:" trailers, split at commas and white space, in order.
  std::vector<std::string> refs;
};

// The default range: the commits HEAD brought in ("HEAD^..HEAD", every merged commit for a
// merge), or the whole history ("HEAD") when HEAD has no parent.
std::string defaultCommitRange(const base::Context& ctx);

// The commits of the git revision range, oldest first, with their references. git compares
// the trailer key without regard to letter case.
output::Result<std::vector<CommitRefs>> readCommitRefs(const base::Context& ctx,
                                                       std::string_view range);

// Parses the output of the log format readCommitRefs asks git for (git log -z).
std::vector<CommitRefs> parseCommitLog(std::string_view text);

// The words of a trailer value, split at commas and white space.
std::vector<std::string> refWords(std::string_view value);

}  // namespace quarn::commands
