/*
 * Turns a list of field names into a checked selection and writes a task as one JSON object
 * holding those members, with optional comments at the end. Both the accepted names and the
 * printed members come from the task record's own jsonFields tuple, so a member added there is
 * picked up by both. "status" has no entry of its own there: it is appended to the names and
 * worked out from the task's bucket when written.
 */
#include "commands/task_members.hpp"

#include <algorithm>

#include "base/json_record.hpp"
#include "base/strings.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

constexpr std::string_view kStatusField = "status";

// Calls f(key, writeValue) for each member of the task that the full record prints, in its
// declared order; writeValue writes the member's value.
template <class F>
void eachPrintedMember(const client::Task& task, F&& f) {
  // Each member runs in its own lambda, called on the spot, so the return for an omitted empty
  // value skips that member and not the rest.
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& value = task.*(field.member);
              if (field.omitEmpty && base::IsEmptyValue(value)) return;
              f(field.key, [&](base::JsonWriter& w) { base::EncodeValue(w, value); });
            }(),
            ...);
      },
      jsonFields(std::type_identity<client::Task>{}));
}

// The names --fields accepts: the task's members in their printed order, then "status".
const std::vector<std::string>& taskFieldNames() {
  // Built on the first call and shared afterwards; callers hold a reference to it.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    std::apply([&](const auto&... field) { (out.emplace_back(field.key), ...); },
               jsonFields(std::type_identity<client::Task>{}));
    out.emplace_back(kStatusField);
    return out;
  }();
  return names;
}

}  // namespace

output::Result<std::vector<std::string>> parseTaskFields(const std::vector<std::string>& raw) {
  const auto& known = taskFieldNames();
  std::vector<std::string> fields;
  for (const auto& value : raw) {
    std::string name(base::TrimSpace(value));
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      return Fail(output::New(Code::ValidationError, "unknown field {} (expected one of: {})",
                              base::Quote(name), base::Join(known, ", ")));
    }
    // A repeated name keeps its first place: "title, id, title" given as three values yields
    // title, id.
    if (std::find(fields.begin(), fields.end(), name) == fields.end()) fields.push_back(name);
  }
  // Reached only when raw is empty, since a value that is not in the known names has already
  // failed above.
  if (fields.empty()) {
    return Fail(output::New(Code::ValidationError, "--fields needs at least one name"));
  }
  return fields;
}

std::string statusOfBucket(int64_t bucket, const config::Config& cfg) {
  // A bucket of 0 gives no status, even if a configured id were 0 too.
  if (bucket == 0) return "";
  for (const auto& st : status::All()) {
    auto id = status::BucketID(st, cfg.Buckets);
    if (id && *id == bucket) return st.Text();
  }
  return "";
}

namespace {

// The status whose configured bucket holds the task in the configured view; empty when the
// bucket is none of the five.
std::string taskStatusName(const client::Task& task, const config::Config& cfg) {
  return statusOfBucket(task.CurrentBucketID(cfg.ViewID), cfg);
}

}  // namespace

std::vector<ShownComment> shownComments(std::vector<client::TaskComment> comments) {
  // The id breaks ties between comments created at the same time, which keeps the order fixed.
  std::stable_sort(comments.begin(), comments.end(),
                   [](const client::TaskComment& a, const client::TaskComment& b) {
                     if (a.Created != b.Created) return a.Created < b.Created;
                     return a.ID < b.ID;
                   });
  std::vector<ShownComment> out;
  out.reserve(comments.size());
  for (auto& c : comments) {
    ShownComment shown{
        .ID = c.ID, .Comment = std::move(c.Comment), .Created = c.Created, .Updated = c.Updated};
    if (c.Author) shown.Author = CommentAuthor{c.Author->ID, c.Author->Username, c.Author->Name};
    out.push_back(std::move(shown));
  }
  return out;
}

void writeTask(base::JsonWriter& w, const client::Task& task, const config::Config& cfg,
               const TaskView& view) {
  w.BeginObject();
  if (view.fields == nullptr) {
    eachPrintedMember(task, [&](std::string_view key, const auto& write) {
      w.Key(key);
      write(w);
    });
  } else {
    for (const auto& name : *view.fields) {
      if (name == kStatusField) {
        // A task outside the configured buckets gets no "status" key at all, rather than an empty
        // string.
        if (std::string st = taskStatusName(task, cfg); !st.empty()) {
          w.Key(kStatusField);
          w.String(st);
        }
        continue;
      }
      // Walking all members once per name makes the output follow the requested order. A requested
      // member that is omitted when empty stays absent here too.
      eachPrintedMember(task, [&](std::string_view key, const auto& write) {
        if (key != name) return;
        w.Key(key);
        write(w);
      });
    }
  }
  // Independent of the field selection; a non-null but empty list still writes the key.
  if (view.comments != nullptr) {
    w.Key("comments");
    base::EncodeValue(w, *view.comments);
  }
  w.EndObject();
}

}  // namespace quarn::commands
