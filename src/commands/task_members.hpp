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

// The names --fields accepts: the task's members in their printed order, then "status".
const std::vector<std::string>& taskFieldNames();

// The names of a --fields value, in the order given, each once; an unknown name is a
// VALIDATION_ERROR that lists the accepted ones.
output::Result<std::vector<std::string>> parseTaskFields(const std::vector<std::string>& raw);

// The status whose configured bucket holds the task in the configured view; empty when the
// bucket is none of the five.
std::string taskStatusName(const client::Task& task, const config::Config& cfg);

// A comment as `show --comments` prints it.
struct commentAuthor {
  int64_t ID = 0;
  std::string Username{};
  std::string Name{};
};
constexpr auto jsonFields(std::type_identity<commentAuthor>) {
  return std::make_tuple(base::Field("id", &commentAuthor::ID),
                         base::Field("username", &commentAuthor::Username),
                         base::Field("name", &commentAuthor::Name));
}
struct shownComment {
  int64_t ID = 0;
  std::string Comment{};  // HTML
  std::optional<commentAuthor> Author{};
  base::Time Created{};
  base::Time Updated{};
};
constexpr auto jsonFields(std::type_identity<shownComment>) {
  return std::make_tuple(
      base::Field("id", &shownComment::ID), base::Field("comment", &shownComment::Comment),
      base::Field("author", &shownComment::Author), base::Field("created", &shownComment::Created),
      base::Field("updated", &shownComment::Updated));
}

// The comments oldest first (by creation, then id), as printed.
std::vector<shownComment> shownComments(std::vector<client::TaskComment> comments);

// What one printed task holds beyond the plain record.
struct taskView {
  const std::vector<std::string>* fields = nullptr;     // all members when null
  const std::vector<shownComment>* comments = nullptr;  // no "comments" member when null
};

// Writes the task as an object with the members the view selects.
void writeTask(base::JsonWriter& w, const client::Task& task, const config::Config& cfg,
               const taskView& view);

}  // namespace quarn::commands
