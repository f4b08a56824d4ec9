// A plan of several tasks for `create --from-file`: a JSON array of entries, or one entry a
// line (JSON lines), each with the fields of `create` and an optional key that other entries
// name as "@key" in parent and blocked_by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/error.hpp"

namespace quarn::commands {

struct BatchEntry {
  std::string key;
  std::string title;
  std::string description;
  std::string status = "todo";
  int64_t priority = 0;
  std::vector<std::string> labels;
  std::string parent;  // "@key", a task reference, or empty
  std::vector<std::string> blockedBy;
};

// The most entries one batch may hold.
inline constexpr size_t kMaxBatchEntries = 200;

// How an entry is named in messages: entry "key", or entry N (counted from 1).
std::string BatchEntryName(const std::vector<BatchEntry>& entries, size_t i);

// The entries of the text, checked for shape: an object each, known members of the right
// kind, a title that is not blank, keys unique, at most kMaxBatchEntries.
// VALIDATION_ERROR naming the entry otherwise.
output::Result<std::vector<BatchEntry>> ParseTaskBatch(std::string_view text);

// An order in which to create the entries so that each comes after the entries it names as
// "@key" (file order where it is free). VALIDATION_ERROR for a key that no entry has, an
// entry that names itself, or a cycle.
output::Result<std::vector<size_t>> BatchOrder(const std::vector<BatchEntry>& entries);

}  // namespace quarn::commands
