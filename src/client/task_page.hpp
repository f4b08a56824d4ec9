// Pages of tasks decoded without a document tree: the hot path of `list` (10,000 tasks are
// 7 MB of JSON). A page is read with simdjson's On-Demand parser straight into compact rows
// whose texts point into the parser's buffers, so a page costs no heap object per task; the
// rows live until the next page is decoded.
//
// The rows read exactly as the record decoders of base/json_record.hpp read a
// Paginated<Task>: keys match exactly first, then without regard to letter case (the first
// such key in byte order, as a parsed object holds them); a repeated key counts once, with its
// last value; unknown members are ignored but must be valid JSON; null leaves a value as it
// was; a value of the wrong kind fails. Nesting deeper than base::kMaxJsonDepth is refused,
// and so is a page whose lists hold more than base::kMaxJsonElements elements in all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "client/types.hpp"
#include "output/error.hpp"

namespace quarn::client {

// An instant as the server wrote it: the text itself when it is already the form quarn
// prints (the common "2026-01-02T03:04:05Z"), else the instant read from it.
struct TimeText {
  std::string_view text{};  // canonical text, or empty: use time
  base::Time time{};
  bool set = false;  // for optional instants: present and not null

  // The most Write puts out.
  static constexpr size_t kJsonBound = 64;

  base::Time Instant() const;
  char* Write(char* out) const;  // as a JSON string; returns its end
};

// The rows of a page refer to each other by index into the page's pools.
struct Span {
  uint32_t first = 0;
  uint32_t count = 0;
};
inline constexpr uint32_t kNullRow = UINT32_MAX;  // a null element of a list

struct BucketRow {
  bool present = false;  // false: a null element
  int64_t ID = 0;
  std::string_view Title{};
  int64_t ProjectViewID = 0;
  int64_t Limit = 0;
  double Position = 0;
};

struct UserRow {
  bool present = false;
  int64_t ID = 0;
  std::string_view Username{}, Name{}, Email{};
};

struct LabelRow {
  bool present = false;
  int64_t ID = 0;
  std::string_view Title{}, Description{}, HexColor{};
  TimeText Created{}, Updated{};
};

// One kind of relation: its tasks are page.related[first..first+count), each an index into
// page.tasks or kNullRow.
struct RelationRow {
  std::string_view Kind{};
  Span Tasks{};
};

struct TaskRow {
  int64_t ID = 0;
  std::string_view Title{}, Description{};
  bool Done = false;
  TimeText DoneAt{};
  int64_t Priority = 0, ProjectID = 0, Index = 0;
  std::string_view Identifier{};
  double Position = 0;
  TimeText Created{}, Updated{};
  int64_t BucketID = 0;
  Span Buckets{}, Assignees{}, Labels{};
  Span Related{};  // into page.relations, in ascending order of kind, each kind once
  TimeText StartDate{}, DueDate{}, EndDate{};
  double PercentDone = 0;
  std::string_view URL{};
};

struct TaskPage {
  std::vector<uint32_t> Items;  // the page's list: indices into Tasks, or kNullRow
  int64_t Total = 0;
  int Page = 0;
  int PerPage = 0;
  int TotalPages = 0;
  size_t BodyBytes = 0;  // the length of the body the page was read from
  // The elements of every list of the page (items, related tasks, buckets, assignees,
  // labels), null ones included; never more than base::kMaxJsonElements.
  size_t Elements = 0;

  // Pools: every task of the page (related ones included), and their parts.
  std::vector<TaskRow> Tasks;
  std::vector<BucketRow> Buckets;
  std::vector<UserRow> Users;
  std::vector<LabelRow> Labels;
  std::vector<RelationRow> Relations;
  std::vector<uint32_t> Related;

  void Clear();

  // The bucket the task sits in within the view, as Task::CurrentBucketID tells it.
  int64_t CurrentBucketID(const TaskRow& task, int64_t viewID) const;
  // The tasks of one kind of relation; empty when the task has none.
  Span RelatedOfKind(const TaskRow& task, std::string_view kind) const;

  // The task as a full record, as the generic decoder reads it.
  Task ToTask(const TaskRow& task) const;
  // Appends the task as base::EncodeJson writes its Task record. With a URL prefix (made by
  // URLPrefixJson), the url of the task and of the tasks one level down its relations is the
  // prefix followed by the task's id, as runtime::withURLs sets them; without one, the urls
  // stay as read.
  void AppendJson(std::string& out, const TaskRow& task, std::string_view urlPrefixJson = {}) const;

 private:
  // The most writeTask puts out for the task, given the lengths of its URL prefixes.
  size_t taskBound(const TaskRow& task, size_t urlPrefix, size_t relatedPrefix) const;
  char* writeTask(char* out, const TaskRow& task, std::string_view urlPrefixJson,
                  std::string_view relatedPrefixJson) const;
};

// A URL prefix ("https://host/tasks/") as the opening of a JSON string, ready for AppendJson.
std::string URLPrefixJson(std::string_view prefix);

// What the paging needs of a page before its rows: how many items it lists (null ones
// included) and the total number of pages it reports.
struct PageOutline {
  size_t Items = 0;
  int TotalPages = 0;
};

// Decodes pages; one decoder keeps its parser and buffers from page to page.
class TaskPageDecoder {
 public:
  TaskPageDecoder();
  ~TaskPageDecoder();
  TaskPageDecoder(const TaskPageDecoder&) = delete;
  TaskPageDecoder& operator=(const TaskPageDecoder&) = delete;

  // Decodes body into page (cleared first). The page's texts point into this decoder and into
  // body: both must outlive the use of the page and the next Decode replaces them. A body
  // whose string has 64 bytes of spare capacity is read in place, any other is copied once.
  output::Status Decode(const std::string& body, TaskPage& page);
  output::Status Decode(std::string_view body, TaskPage& page);
  // Reads the page's members as Decode does, but only counts its items instead of reading
  // them: wherever Decode succeeds, the outline holds exactly what the decoded page holds. It
  // fails wherever the page around the items fails to decode; an item Decode would refuse
  // may still be counted.
  output::Result<PageOutline> Outline(const std::string& body);

 private:
  output::Status run(const std::string& body, TaskPage& page, size_t* itemCount);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Spare capacity a body needs to be decoded in place.
size_t TaskPagePadding();

}  // namespace quarn::client
