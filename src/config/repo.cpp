#include "config/repo.hpp"

#include "base/git.hpp"
#include "base/strings.hpp"
#include "fsutil/path.hpp"

namespace quarn::config {

output::Result<std::string> RepoRoot(const base::Context& ctx, const std::string& start) {
  std::string dir = start;
  if (dir.empty()) {
    QUARN_TRY(auto wd, fsutil::Getwd());
    dir = wd;
  }
  auto result = base::RunGit(ctx, {"rev-parse", "--show-toplevel"}, dir);
  if (result) {
    std::string_view top = base::TrimSpace(*result);
    // A bare repository answers with nothing; the start directory is the better root then.
    if (!top.empty()) return std::string(top);
  }
  return fsutil::Abs(dir);
}

std::string SuggestedBotUsername(const std::string& root) {
  std::string lowered = base::UnicodeLower(fsutil::Base(root));
  std::string name = "bot-";
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      // Runs of separators collapse into one hyphen.
      if (name.back() != '-') name += '-';
    }
    // Everything else, letters of other scripts included, is dropped. Bytes of multi-byte
    // characters are never ASCII, so dropping byte by byte drops whole characters.
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name;
}

}  // namespace quarn::config
