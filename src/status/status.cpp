/*
 * Translates between the five task statuses, the words a user types, the titles of board buckets
 * and the configured bucket ids. Typed words go through Parse and its own word list, while bucket
 * titles are compared with a separate alias table, so a new spelling may be needed in both.
 * "Backlog", for instance, is a title of StatusTodo but not a word Parse accepts. The tables are
 * function-local statics, built on first use and then shared by reference.
 */
#include "status/status.hpp"

#include <utility>

#include "base/strings.hpp"

namespace quarn::status {
namespace {

// Filled before any command runs and only read afterwards.
const std::vector<std::pair<Status, std::vector<std::string>>>& aliasTable() {
  static const std::vector<std::pair<Status, std::vector<std::string>>> table = {
      {StatusTodo, {"Todo", "To-Do", "ToDo", "To Do", "To do", "Backlog"}},
      {StatusInProgress, {"In Progress", "In-Progress", "Doing", "WIP", "In progress"}},
      {StatusInReview, {"In Review", "In-Review", "Review", "In review"}},
      {StatusCompleted, {"Done", "Completed", "Complete"}},
      {StatusScrapped, {"Scrapped", "Cancelled", "Canceled", "Won't Do", "Wontfix"}},
  };
  return table;
}

// The bucket titles that count as the status, preferred title first; empty for other texts.
const std::vector<std::string>& bucketTitleAliases(const Status& s) {
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::vector<std::string> none;
  for (const auto& [status, titles] : aliasTable()) {
    if (status == s) return titles;
  }
  return none;
}

}  // namespace

bool Status::Done() const { return *this == StatusCompleted || *this == StatusScrapped; }

std::string Status::BucketTitle() const {
  const auto& titles = bucketTitleAliases(*this);
  // The first alias is the one handed out, so reordering a table row changes this result.
  return titles.empty() ? std::string() : titles.front();
}

const std::vector<Status>& All() {
  static const std::vector<Status> all = {StatusTodo, StatusInProgress, StatusInReview,
                                          StatusCompleted, StatusScrapped};
  return all;
}

std::vector<std::string> allStrings() {
  std::vector<std::string> out;
  for (const Status& s : All()) out.push_back(s.Text());
  return out;
}

output::Result<Status> Parse(std::string_view raw) {
  std::string text(base::TrimSpace(base::UnicodeLower(raw)));
  // Runs after trimming, so outer spaces never become hyphens: " In_Progress " ends as
  // "in-progress". Each character is replaced singly, so two inner spaces give two hyphens and no
  // match.
  for (char& c : text) {
    if (c == '_' || c == ' ') c = '-';
  }
  static const std::vector<std::pair<std::string_view, const Status*>> accepted = {
      {"todo", &StatusTodo},           {"in-progress", &StatusInProgress},
      {"doing", &StatusInProgress},    {"wip", &StatusInProgress},
      {"in-review", &StatusInReview},  {"review", &StatusInReview},
      {"completed", &StatusCompleted}, {"done", &StatusCompleted},
      {"scrapped", &StatusScrapped},   {"cancelled", &StatusScrapped},
      {"canceled", &StatusScrapped},
  };
  for (const auto& [word, status] : accepted) {
    if (text == word) return *status;
  }
  return Fail(output::New(Code::ValidationError, "unknown status {} (expected one of: {})",
                          base::Quote(raw), base::Join(allStrings(), ", ")));
}

std::string normalizeBucketTitle(std::string_view title) {
  return base::UnicodeLower(base::TrimSpace(title));
}

bool MatchBucketTitle(const Status& s, std::string_view title) {
  // Both sides are lowercased and trimmed, but hyphens and inner spaces stay distinct, hence
  // separate aliases such as "In Review" and "In-Review".
  std::string wanted = normalizeBucketTitle(title);
  for (const std::string& alias : bucketTitleAliases(s)) {
    if (normalizeBucketTitle(alias) == wanted) return true;
  }
  return false;
}

output::Result<int64_t> BucketID(const Status& s, const config::Buckets& b) {
  if (s == StatusTodo) return b.Todo;
  if (s == StatusInProgress) return b.InProgress;
  if (s == StatusInReview) return b.InReview;
  if (s == StatusCompleted) return b.Done;
  if (s == StatusScrapped) return b.Scrapped;
  // Reached by a status equal to none of the five; configured ids above are returned unchecked.
  return Fail(output::Errorf("unknown status {}", base::Quote(s.Text())));
}

}  // namespace quarn::status
