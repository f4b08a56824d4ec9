// The rows of a page written as the generic encoder writes a Task record. Each task is
// written straight into the output: room for the most it can take is made once, so every
// member is a copy into that room rather than an append that checks for room.
#include <cstdlib>
#include <cstring>

#include "base/json_writer.hpp"
#include "base/time.hpp"
#include "client/task_page.hpp"

namespace quarn::client {

using namespace std::string_view_literals;
using base::JsonStringBound;
using base::kMaxJsonNumberBytes;

namespace {

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

char* putString(char* out, std::string_view s) { return base::WriteJsonString(out, s); }
char* putInt(char* out, int64_t v) { return base::WriteJsonInt(out, v); }
char* putDouble(char* out, double v) { return base::WriteJsonDouble(out, v); }

// The most a record writes besides its texts: every member name with its punctuation, and
// every number and instant at its longest. Generous on purpose; writeTask checks the sum.
constexpr size_t kNumber = kMaxJsonNumberBytes;
constexpr size_t kBucketFixed = 64 + 4 * kNumber;
constexpr size_t kUserFixed = 64 + kNumber;
constexpr size_t kLabelFixed = 96 + kNumber + 2 * TimeText::kJsonBound;
constexpr size_t kTaskFixed = 384 + 8 * kNumber + 6 * TimeText::kJsonBound;
constexpr size_t kNullBytes = 5;  // "null" and a comma

size_t bucketBound(const BucketRow& b) { return kBucketFixed + JsonStringBound(b.Title.size()); }

size_t userBound(const UserRow& u) {
  return kUserFixed + JsonStringBound(u.Username.size()) + JsonStringBound(u.Name.size()) +
         JsonStringBound(u.Email.size());
}

size_t labelBound(const LabelRow& l) {
  return kLabelFixed + JsonStringBound(l.Title.size()) + JsonStringBound(l.Description.size()) +
         JsonStringBound(l.HexColor.size());
}

char* writeBucket(char* out, const BucketRow& b) {
  if (!b.present) return put(out, "null"sv);
  out = put(out, "{\"id\":"sv);
  out = putInt(out, b.ID);
  out = put(out, ",\"title\":"sv);
  out = putString(out, b.Title);
  out = put(out, ",\"project_view_id\":"sv);
  out = putInt(out, b.ProjectViewID);
  if (b.Limit != 0) {
    out = put(out, ",\"limit\":"sv);
    out = putInt(out, b.Limit);
  }
  if (b.Position != 0) {
    out = put(out, ",\"position\":"sv);
    out = putDouble(out, b.Position);
  }
  *out++ = '}';
  return out;
}

char* writeUser(char* out, const UserRow& u) {
  if (!u.present) return put(out, "null"sv);
  out = put(out, "{\"id\":"sv);
  out = putInt(out, u.ID);
  out = put(out, ",\"username\":"sv);
  out = putString(out, u.Username);
  if (!u.Name.empty()) {
    out = put(out, ",\"name\":"sv);
    out = putString(out, u.Name);
  }
  if (!u.Email.empty()) {
    out = put(out, ",\"email\":"sv);
    out = putString(out, u.Email);
  }
  *out++ = '}';
  return out;
}

char* writeLabel(char* out, const LabelRow& l) {
  if (!l.present) return put(out, "null"sv);
  out = put(out, "{\"id\":"sv);
  out = putInt(out, l.ID);
  out = put(out, ",\"title\":"sv);
  out = putString(out, l.Title);
  if (!l.Description.empty()) {
    out = put(out, ",\"description\":"sv);
    out = putString(out, l.Description);
  }
  if (!l.HexColor.empty()) {
    out = put(out, ",\"hex_color\":"sv);
    out = putString(out, l.HexColor);
  }
  out = put(out, ",\"created\":"sv);
  out = l.Created.Write(out);
  out = put(out, ",\"updated\":"sv);
  out = l.Updated.Write(out);
  *out++ = '}';
  return out;
}

template <class Row, class Bound>
size_t listBound(const std::vector<Row>& pool, Span span, Bound&& bound) {
  size_t n = 0;
  for (uint32_t i = 0; i < span.count; ++i) n += bound(pool[span.first + i]) + 1;
  return n;
}

template <class Row, class WriteOne>
char* writeList(char* out, std::string_view key, const std::vector<Row>& pool, Span span,
                WriteOne&& writeOne) {
  if (span.count == 0) return out;
  out = put(out, key);
  *out++ = '[';
  for (uint32_t i = 0; i < span.count; ++i) {
    if (i != 0) *out++ = ',';
    out = writeOne(out, pool[span.first + i]);
  }
  *out++ = ']';
  return out;
}

char* writeOptionalTime(char* out, std::string_view key, const TimeText& t) {
  if (!t.set) return out;
  out = put(out, key);
  return t.Write(out);
}

}  // namespace

char* TimeText::Write(char* out) const {
  if (!text.empty()) {
    // Digits, '-', ':', 'T' and 'Z' need no escape.
    *out++ = '"';
    out = put(out, text);
    *out++ = '"';
    return out;
  }
  // An instant read from RFC 3339 text: a year of at most five characters, nanoseconds and
  // an offset make 36 characters, none of them escaped.
  return putString(out, base::FormatRFC3339(time));
}

std::string URLPrefixJson(std::string_view prefix) {
  // Digits after the prefix change nothing in how the prefix is escaped.
  std::string json;
  base::AppendJsonString(json, prefix);
  json.pop_back();
  return json;
}

void TaskPage::AppendJson(std::string& out, const TaskRow& task,
                          std::string_view urlPrefixJson) const {
  const size_t bound = taskBound(task, urlPrefixJson.size(), urlPrefixJson.size());
  const size_t used = out.size();
  out.resize_and_overwrite(used + bound, [&](char* data, size_t) {
    char* end = writeTask(data + used, task, urlPrefixJson, urlPrefixJson);
    const auto written = static_cast<size_t>(end - (data + used));
    // The bounds above are sums over the very members written; a task written past its
    // room would have overwritten memory, so this never returns.
    if (written > bound) std::abort();
    return used + written;
  });
}

size_t TaskPage::taskBound(const TaskRow& t, size_t urlPrefix, size_t relatedPrefix) const {
  size_t n = kTaskFixed + JsonStringBound(t.Title.size()) + JsonStringBound(t.Description.size()) +
             JsonStringBound(t.Identifier.size()) + JsonStringBound(t.URL.size()) + urlPrefix;
  n += listBound(Buckets, t.Buckets, bucketBound);
  n += listBound(Users, t.Assignees, userBound);
  n += listBound(Labels, t.Labels, labelBound);
  for (uint32_t i = 0; i < t.Related.count; ++i) {
    const RelationRow& relation = Relations[t.Related.first + i];
    n += JsonStringBound(relation.Kind.size()) + 4;
    for (uint32_t j = 0; j < relation.Tasks.count; ++j) {
      uint32_t index = Related[relation.Tasks.first + j];
      n += index == kNullRow ? kNullBytes : taskBound(Tasks[index], relatedPrefix, 0) + 1;
    }
  }
  return n;
}

char* TaskPage::writeTask(char* out, const TaskRow& t, std::string_view urlPrefixJson,
                          std::string_view relatedPrefixJson) const {
  out = put(out, "{\"id\":"sv);
  out = putInt(out, t.ID);
  out = put(out, ",\"title\":"sv);
  out = putString(out, t.Title);
  if (!t.Description.empty()) {
    out = put(out, ",\"description\":"sv);
    out = putString(out, t.Description);
  }
  out = put(out, t.Done ? ",\"done\":true"sv : ",\"done\":false"sv);
  out = writeOptionalTime(out, ",\"done_at\":"sv, t.DoneAt);
  if (t.Priority != 0) {
    out = put(out, ",\"priority\":"sv);
    out = putInt(out, t.Priority);
  }
  out = put(out, ",\"project_id\":"sv);
  out = putInt(out, t.ProjectID);
  if (t.Index != 0) {
    out = put(out, ",\"index\":"sv);
    out = putInt(out, t.Index);
  }
  if (!t.Identifier.empty()) {
    out = put(out, ",\"identifier\":"sv);
    out = putString(out, t.Identifier);
  }
  if (t.Position != 0) {
    out = put(out, ",\"position\":"sv);
    out = putDouble(out, t.Position);
  }
  out = put(out, ",\"created\":"sv);
  out = t.Created.Write(out);
  out = put(out, ",\"updated\":"sv);
  out = t.Updated.Write(out);
  if (t.BucketID != 0) {
    out = put(out, ",\"bucket_id\":"sv);
    out = putInt(out, t.BucketID);
  }
  out = writeList(out, ",\"buckets\":"sv, Buckets, t.Buckets, writeBucket);
  out = writeList(out, ",\"assignees\":"sv, Users, t.Assignees, writeUser);
  out = writeList(out, ",\"labels\":"sv, Labels, t.Labels, writeLabel);
  if (t.Related.count != 0) {
    out = put(out, ",\"related_tasks\":{"sv);
    for (uint32_t i = 0; i < t.Related.count; ++i) {
      const RelationRow& relation = Relations[t.Related.first + i];
      if (i != 0) *out++ = ',';
      out = putString(out, relation.Kind);
      out = put(out, ":["sv);
      for (uint32_t j = 0; j < relation.Tasks.count; ++j) {
        if (j != 0) *out++ = ',';
        uint32_t index = Related[relation.Tasks.first + j];
        if (index == kNullRow) {
          out = put(out, "null"sv);
          continue;
        }
        // One level down the urls are quarn's own too; further down they stay as read.
        out = writeTask(out, Tasks[index], relatedPrefixJson, {});
      }
      *out++ = ']';
    }
    *out++ = '}';
  }
  out = writeOptionalTime(out, ",\"start_date\":"sv, t.StartDate);
  out = writeOptionalTime(out, ",\"due_date\":"sv, t.DueDate);
  out = writeOptionalTime(out, ",\"end_date\":"sv, t.EndDate);
  if (t.PercentDone != 0) {
    out = put(out, ",\"percent_done\":"sv);
    out = putDouble(out, t.PercentDone);
  }
  if (!urlPrefixJson.empty()) {
    out = put(out, ",\"url\":"sv);
    out = put(out, urlPrefixJson);
    out = putInt(out, t.ID);
    *out++ = '"';
  } else if (!t.URL.empty()) {
    out = put(out, ",\"url\":"sv);
    out = putString(out, t.URL);
  }
  *out++ = '}';
  return out;
}

}  // namespace quarn::client
