#include "commands/commit_refs.hpp"

#include "base/git.hpp"
#include "base/strings.hpp"

namespace quarn::commands {

namespace {

// One commit per record, records separated by NUL (git log -z), which no commit message
// holds: the short hash, every "Refs" trailer value unfolded and joined by commas on one
// line, then the subject, which is last so that whatever it holds stays in it.
constexpr const char* kLogFormat =
    "--format=%h%n%(trailers:key=Refs,valueonly,unfold,separator=%x2C)%n%s";

bool isRefSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string defaultCommitRange(const base::Context& ctx) {
  if (base::RunGit(ctx, {"rev-parse", "--verify", "--quiet", "HEAD^"})) return "HEAD^..HEAD";
  return "HEAD";
}

output::Result<std::vector<CommitRefs>> readCommitRefs(const base::Context& ctx,
                                                       std::string_view range) {
  // A signature check configured for log would write its report into the output.
  auto out = base::RunGit(ctx, {"-c", "log.showSignature=false", "log", "-z", "--reverse",
                                "--no-color", kLogFormat, std::string(range), "--"});
  if (!out) {
    return Fail(output::WrapAs(Code::ValidationError, std::move(out.error()),
                               "read the commits of {}: {}", base::Quote(range),
                               out.error().message()));
  }
  return parseCommitLog(*out);
}

std::vector<CommitRefs> parseCommitLog(std::string_view text) {
  std::vector<CommitRefs> commits;
  for (const auto& record : base::Split(text, '\0')) {
    const size_t hashEnd = record.find('\n');
    if (hashEnd == std::string::npos) continue;
    const size_t refsEnd = record.find('\n', hashEnd + 1);
    if (refsEnd == std::string::npos) continue;
    std::string_view r(record);
    commits.push_back({std::string(r.substr(0, hashEnd)), std::string(r.substr(refsEnd + 1)),
                       refWords(r.substr(hashEnd + 1, refsEnd - hashEnd - 1))});
  }
  return commits;
}

std::vector<std::string> refWords(std::string_view value) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && isRefSeparator(value[i])) ++i;
    size_t start = i;
    while (i < value.size() && !isRefSeparator(value[i])) ++i;
    if (i > start) words.emplace_back(value.substr(start, i - start));
  }
  return words;
}

}  // namespace quarn::commands
