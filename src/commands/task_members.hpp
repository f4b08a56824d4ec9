// Tasks printed with a chosen set of members (`--fields`), and `show --comments`. The members
// are the ones the task record declares, written as the full task writes them, plus
// "status", worked out from the task's bucket in the configured view.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "client/types.hpp"
#include "config/config.hpp"
#include "output/error.hpp"

namespace quarn::commands {

// The names of a --fields value, in the order given, each once; an unknown name is a
// VALIDATION_ERROR that lists the accepted ones.
output::Result<std::vector<std::string>> parseTaskFields(const std::vector<std::string>& raw);

// The status ("todo", "in-progress", …) whose configured bucket this is; empty when it is none
// of the five.
std::string statusOfBucket(int64_t bucket, const config::Config& cfg);

// A comment as `show --comments` prints it.
struct CommentAuthor {
  int64_t ID = 0;
  std::string Username{};
  std::string Name{};
};
constexpr auto jsonFields(std::type_identity<CommentAuthor>) {
  return std::make_tuple(base::Field("id", &CommentAuthor::ID),
                         base::Field("username", &CommentAuthor::Username),
                         base::Field("name", &CommentAuthor::Name));
}
struct ShownComment {
  int64_t ID = 0;
  std::string Comment{};  // HTML
  std::optional<CommentAuthor> Author{};
  base::Time Created{};
  base::Time Updated{};
};
constexpr auto jsonFields(std::type_identity<ShownComment>) {
  return std::make_tuple(
      base::Field("id", &ShownComment::ID), base::Field("comment", &ShownComment::Comment),
      base::Field("author", &ShownComment::Author), base::Field("created", &ShownComment::Created),
      base::Field("updated", &ShownComment::Updated));
}

// The comments oldest first (by creation, then id), as printed.
std::vector<ShownComment> shownComments(std::vector<client::TaskComment> comments);

// What one printed task holds beyond the plain record.
struct TaskView {
  const std::vector<std::string>* fields = nullptr;     // all members when null
  const std::vector<ShownComment>* comments = nullptr;  // no "comments" member when null
};

// Writes the task as an object with the members the view selects.
void writeTask(base::JsonWriter& w, const client::Task& task, const config::Config& cfg,
               const TaskView& view);

}  // namespace quarn::commands
