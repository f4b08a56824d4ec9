/*
 * Turns the text of a --from-file plan into checked entries, then into an order to create them in.
 * ParseTaskBatch cuts the text into JSON values, sends each through entryOf and compares keys
 * across entries; BatchOrder resolves the "@key" references to indexes and sorts by them. The
 * order holds positions in the entries vector, so that vector must stay as it was while the order
 * is in use. The first problem found ends the work with a ValidationError.
 */
#include "commands/create_batch.hpp"

#include <fmt/format.h>

#include <map>

#include "base/json_decode.hpp"
#include "base/strings.hpp"

namespace quarn::commands {

namespace {

using base::Json;

output::Error invalid(const std::string& what) {
  return output::New(Code::ValidationError, "--from-file: {}", what);
}

output::Result<std::string> text(const Json& v, std::string_view member, const std::string& at) {
  if (!v.is_string()) {
    return Fail(invalid(fmt::format("{}: {} must be a string", at, member)));
  }
  return v.get<std::string>();
}

output::Result<std::vector<std::string>> texts(const Json& v, std::string_view member,
                                               const std::string& at) {
  // One reference or label may stand alone, as on the command line.
  if (v.is_string()) return std::vector<std::string>{v.get<std::string>()};
  if (!v.is_array()) {
    return Fail(invalid(fmt::format("{}: {} must be a list of strings", at, member)));
  }
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) {
      return Fail(invalid(fmt::format("{}: {} must be a list of strings", at, member)));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

output::Result<BatchEntry> entryOf(const Json& object, const std::string& at) {
  if (!object.is_object()) return Fail(invalid(fmt::format("{} is not an object", at)));
  BatchEntry e;
  for (const auto& [name, value] : object.items()) {
    if (value.is_null()) continue;
    if (name == "key") {
      QUARN_TRY(e.key, text(value, name, at));
    } else if (name == "title") {
      QUARN_TRY(e.title, text(value, name, at));
    } else if (name == "description") {
      QUARN_TRY(e.description, text(value, name, at));
    } else if (name == "status") {
      QUARN_TRY(e.status, text(value, name, at));
    } else if (name == "priority") {
      if (!value.is_number_integer()) {
        return Fail(invalid(fmt::format("{}: priority must be a whole number", at)));
      }
      e.priority = value.get<int64_t>();
    } else if (name == "labels") {
      QUARN_TRY(e.labels, texts(value, name, at));
    } else if (name == "parent") {
      QUARN_TRY(e.parent, text(value, name, at));
    } else if (name == "blocked_by") {
      QUARN_TRY(e.blockedBy, texts(value, name, at));
    } else {
      // Refusing unknown names keeps a misspelt member, such as "parents", from being dropped
      // silently.
      return Fail(invalid(fmt::format(
          "{}: unknown member {} (expected key, title, description, status, priority, labels, "
          "parent, blocked_by)",
          at, base::Quote(name))));
    }
  }
  // Checked after the loop because a title that is missing or null never reaches the branch above.
  // The title itself is kept untrimmed.
  if (base::TrimSpace(e.title).empty()) return Fail(invalid(fmt::format("{}: title is empty", at)));
  return e;
}

bool isKeyRef(std::string_view ref) { return ref.starts_with("@"); }

}  // namespace

std::string BatchEntryName(const std::vector<BatchEntry>& entries, size_t i) {
  if (!entries[i].key.empty()) return fmt::format("entry {}", base::Quote(entries[i].key));
  return fmt::format("entry {}", i + 1);
}

output::Result<std::vector<BatchEntry>> ParseTaskBatch(std::string_view input) {
  std::vector<Json> objects;
  std::string_view trimmed = base::TrimSpace(input);
  if (trimmed.starts_with("[")) {
    auto doc = base::ParseJson(trimmed);
    if (!doc) return Fail(invalid(doc.error().message()));
    for (auto& item : *doc) objects.push_back(std::move(item));
  } else {
    size_t line = 0;
    // Splits the untrimmed input and counts blank lines too, so the number in a message is the
    // line's number in the input.
    for (const auto& raw : base::Split(input, '\n')) {
      ++line;
      if (base::TrimSpace(raw).empty()) continue;
      auto doc = base::ParseJson(raw);
      if (!doc) return Fail(invalid(fmt::format("line {}: {}", line, doc.error().message())));
      objects.push_back(std::move(*doc));
      // One entry over the limit is enough for the size check below to fail, so later lines are
      // not parsed.
      if (objects.size() > kMaxBatchEntries) break;
    }
  }
  if (objects.empty()) return Fail(invalid("no tasks"));
  if (objects.size() > kMaxBatchEntries) {
    return Fail(invalid(fmt::format("more than {} tasks", kMaxBatchEntries)));
  }
  std::vector<BatchEntry> entries;
  std::map<std::string, size_t> keys;
  for (size_t i = 0; i < objects.size(); ++i) {
    QUARN_TRY(auto e, entryOf(objects[i], fmt::format("entry {}", i + 1)));
    // emplace leaves an existing key alone, so keys[e.key] still holds the earlier entry: a repeat
    // of entry 1's key in entry 2 reports 1 and 2. Entries without a key are not compared.
    if (!e.key.empty() && !keys.emplace(e.key, i).second) {
      return Fail(invalid(fmt::format("entries {} and {} have the same key {}", keys[e.key] + 1,
                                      i + 1, base::Quote(e.key))));
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

output::Result<std::vector<size_t>> BatchOrder(const std::vector<BatchEntry>& entries) {
  std::map<std::string, size_t> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    // A repeated key would silently point to its last entry; ParseTaskBatch has already refused
    // repeats.
    if (!entries[i].key.empty()) keys[entries[i].key] = i;
  }
  // The entries each one waits for.
  std::vector<std::vector<size_t>> needs(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string> refs = entries[i].blockedBy;
    if (!entries[i].parent.empty()) refs.push_back(entries[i].parent);
    for (const auto& ref : refs) {
      if (!isKeyRef(ref)) continue;
      // Drops the "@". A bare "@" looks up the empty key, which the map never holds, and so fails.
      auto it = keys.find(ref.substr(1));
      if (it == keys.end()) {
        return Fail(invalid(fmt::format("{} names {}, which no entry has as key",
                                        BatchEntryName(entries, i), base::Quote(ref))));
      }
      if (it->second == i) {
        return Fail(invalid(fmt::format("{} names itself", BatchEntryName(entries, i))));
      }
      needs[i].push_back(it->second);
    }
  }
  // Depth-first, in file order: 0 unvisited, 1 on the path, 2 placed.
  std::vector<int> state(entries.size(), 0);
  std::vector<size_t> order;
  for (size_t root = 0; root < entries.size(); ++root) {
    if (state[root] != 0) continue;
    std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
    state[root] = 1;
    while (!stack.empty()) {
      // These references point into the stack, so emplace_back may leave them dangling. That is
      // why next is advanced before the push and neither is used after it.
      auto& [node, next] = stack.back();
      if (next < needs[node].size()) {
        size_t dep = needs[node][next++];
        if (state[dep] == 1) {
          return Fail(
              invalid(fmt::format("{} and {} wait for each other", BatchEntryName(entries, node),
                                  BatchEntryName(entries, dep))));
        }
        if (state[dep] == 0) {
          state[dep] = 1;
          stack.emplace_back(dep, 0);
        }
        continue;
      }
      // Placed once its needs are. With needs 0:[2,1] and 2:[1], the stack grows 0, 2, 1; 1 is
      // placed, then 2, then 0, which skips the placed 1. A free entry 3 follows as its own root,
      // giving 1, 2, 0, 3.
      state[node] = 2;
      order.push_back(node);
      stack.pop_back();
    }
  }
  return order;
}

}  // namespace quarn::commands
