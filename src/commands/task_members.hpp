// Tasks printed with a chosen set of members (`--fields`). The members are the ones the task record
// declares, written as the full task writes them, plus "status", worked out from the task's bucket
// in the configured view.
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

// What one printed task holds beyond the plain record.
struct taskView {
  const std::vector<std::string>* fields = nullptr;  // all members when null
};

// Writes the task as an object with the members the view selects.
void writeTask(base::JsonWriter& w, const client::Task& task, const config::Config& cfg,
               const taskView& view);

}  // namespace quarn::commands
