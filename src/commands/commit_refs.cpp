#include "commands/commit_refs.hpp"

#include "base/strings.hpp"
#include "commands/git.hpp"

namespace quarn::commands {

namespace {

// Records end with RS and fields end with US, bytes that a subject cannot hold (git folds
// the subject to one line) and that trailer values do not use.
constexpr char kRecordEnd = '\x1e';
constexpr char kFieldEnd = '\x1f';

// Short hash, subject, then every "Refs" trailer value joined by commas.
constexpr const char* kLogFormat =
    "--format=%h%x1f%s%x1f%(trailers:key=Refs,valueonly,unfold,separator=%x2C)%x1f%x1e";

bool isRefSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string defaultCommitRange(const base::Context& ctx) {
  if (runGit(ctx, {"rev-parse", "--verify", "--quiet", "HEAD^"})) return "HEAD^..HEAD";
  return "HEAD";
}

output::Result<std::vector<commitRefs>> readCommitRefs(const base::Context& ctx,
                                                       std::string_view range) {
  // A signature check configured for log would write its report into the output.
  auto out = runGit(ctx, {"-c", "log.showSignature=false", "log", "--reverse", "--no-color",
                          kLogFormat, std::string(range), "--"});
  if (!out) {
    return Fail(output::Wrap(Code::ValidationError, out.error(), "read the commits of {}: {}",
                             base::Quote(range), out.error().message()));
  }
  return parseCommitLog(*out);
}

std::vector<commitRefs> parseCommitLog(std::string_view text) {
  std::vector<commitRefs> commits;
  for (const auto& record : base::Split(text, kRecordEnd)) {
    std::string_view rest = base::TrimLeft(record, "\n");
    if (rest.empty()) continue;
    std::vector<std::string> fields = base::Split(rest, kFieldEnd);
    if (fields.size() < 3) continue;
    commits.push_back({fields[0], fields[1], refWords(fields[2])});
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
