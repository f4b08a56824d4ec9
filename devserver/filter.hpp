// The filter expressions that GET /projects/{id}/tasks understands: comparisons joined by "&&",
// such as "done = false && priority >= 3". Fields: "id", "index" and "priority" (integers,
// compared with =, ==, !=, >, >=, <, <=) and "done" (true or false, compared with =, == or
// !=). Anything else is refused with a message, so a client that sends a filter the server
// does not understand hears about it instead of getting every task.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/model.hpp"

namespace quarn::devserver {

struct Comparison {
  std::string field;
  std::string op;     // "=", "!=", ">", ">=", "<", "<=" ("==" is read as "=")
  int64_t value = 0;  // for "done": 1 for true, 0 for false
};

// All comparisons must hold; an empty filter matches every task.
struct Filter {
  std::vector<Comparison> all;
  bool Matches(const Task& task) const;
};

// The error is the message the server answers with.
std::expected<Filter, std::string> ParseFilter(std::string_view text);

}  // namespace quarn::devserver
