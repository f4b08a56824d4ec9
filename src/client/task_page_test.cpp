#include "client/task_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json_decode.hpp"
#include "base/json_depth.hpp"

namespace quarn::client {
namespace {

// The generic decoder and encoder, as `list` read and wrote pages before rows: the reference
// the rows must match byte for byte.
struct Generic {
  bool ok = false;
  std::string json;  // the items, urls filled in as runtime::withURLs does
};
Generic generic(std::string_view body, std::string_view urlPrefix) {
  Paginated<Task> page;
  if (!base::DecodeJson(body, page)) return {};
  std::vector<Task> tasks;
  for (auto& item : page.Items) {
    if (!item) continue;
    Task t = *item;
    if (!urlPrefix.empty()) {
      t.URL = std::string(urlPrefix) + std::to_string(t.ID);
      for (auto& [kind, related] : t.RelatedTasks) {
        for (auto& other : related) {
          if (other) other->URL = std::string(urlPrefix) + std::to_string(other->ID);
        }
      }
    }
    tasks.push_back(std::move(t));
  }
  return {true, base::EncodeJson(tasks)};
}

Generic rows(std::string_view body, std::string_view urlPrefix) {
  TaskPageDecoder decoder;
  TaskPage page;
  if (!decoder.Decode(body, page)) return {};
  std::string prefix = urlPrefix.empty() ? "" : URLPrefixJson(urlPrefix);
  std::string out = "[";
  bool first = true;
  for (uint32_t i : page.Items) {
    if (i == kNullRow) continue;
    if (!first) out += ',';
    first = false;
    page.AppendJson(out, page.Tasks[i], prefix);
  }
  out += ']';
  return {true, out};
}

// Pages whose every corner the rows must read and write as the generic record code does.
const std::string_view kPages[] = {
    // The shape the server sends, members in its order, unknown ones among them.
    R"({"items":[{"assignees":[{"id":4,"username":"bot","name":"","created":"2026-01-01T00:00:00Z"}],
       "bucket_id":0,"buckets":[{"id":3,"title":"Todo","project_view_id":2,"position":65536}],
       "created":"2026-01-02T03:04:05Z","created_by":{"id":1,"username":"ann"},
       "description":"<p>a & b</p>","done":false,"done_at":null,"due_date":null,"end_date":null,
       "id":7,"identifier":"BEN-1","index":1,"labels":[{"id":5,"title":"quarn:backend",
       "created":"2026-01-02T03:04:05Z","updated":"2026-01-02T03:04:05Z"}],"percent_done":0,
       "position":458752,"priority":3,"project_id":1,"related_tasks":{},"start_date":null,
       "title":"Task 1","updated":"2026-01-02T03:04:05.120Z"}],"total_pages":1})",
    // Letter case, repeated keys, keys written with escapes, the first folded key in byte
    // order, and an exact key that wins over any folded one wherever it stands.
    R"({"ITEMS":[{"Id":1,"ID":2,"title":"a","TITLE":"b","Title":"c","done":true,"Done":false,
       "\u0069ndex":9,"index":8,"Priority":1,"PRIORITY":2}],"Total_Pages":3})",
    // Null leaves a value as it was, or clears a reference; null elements are kept as null.
    R"({"items":[null,{"id":1,"title":null,"created":null,"labels":[null,{"id":2,"title":null}],
       "assignees":null,"buckets":[null],"done_at":"2026-03-04T05:06:07+02:00",
       "due_date":"2026-03-04T05:06:07-00:30","start_date":"0001-01-01T00:00:00Z"}]})",
    // Related tasks: kinds in byte order, a repeated kind counts once with its last list, null
    // lists and elements, and relations two levels down keep the urls they came with.
    R"({"items":[{"id":1,"related_tasks":{"zeta":[{"id":2,"done":true}],"blocked":null,
       "alpha":[null,{"id":3,"url":"u3","related_tasks":{"x":[{"id":4,"url":"u4"}]}}],
       "zeta":[{"id":5}]}}]})",
    // Numbers: negative zero, exponents and fractions where a float is expected, large ids.
    R"({"items":[{"id":-0,"position":-0.0,"percent_done":1e-7,"priority":9223372036854775807,
       "project_id":-9223372036854775808,"buckets":[{"id":1,"position":1e21,"limit":2}]}]})",
    // Numbers of more than 19 significant digits, which simdjson's slow path misreads, read
    // as the C library reads them.
    R"({"items":[{"id":1,"position":0.1000000000000000055511151231257827,
       "percent_done":0.30000000000000000000000000001,
       "buckets":[{"id":1,"position":-123456789012345678901234567890e-20}]},
       {"id":2,"position":1.00000000000000000000000000000000000000001e300,
       "percent_done":0.000000000000000000000000000012345678901234567890123}]})",
    // Text that must be escaped on the way out, and text that must not.
    R"({"items":[{"id":1,"title":"\u009b31m \u007f \u2028 \"q\" \\ \/ é \ud83d\ude00",
       "description":"\t\n\r\u0001<>&"}]})",
    // Every member at its longest once written: texts of characters that each become six,
    // numbers of the most digits, instants read from other forms, relations with nulls.
    R"({"items":[{"id":-9223372036854775808,"title":"<<<<>>>>&&&&","description":"\u0001\u0085",
       "identifier":"\u2028","url":"<&>","priority":-9223372036854775807,"index":-1,
       "project_id":-2,"position":-1.2345678901234567e-300,"percent_done":-0.0000012345678901234567,
       "bucket_id":-3,"created":"9999-12-31T23:59:59.999999999-23:59",
       "updated":"0000-01-01T00:00:00.000000001+23:59","done_at":"2026-01-01T00:00:00+01:00",
       "start_date":"2026-01-01T00:00:00.5Z","due_date":"2026-01-01T00:00:00-01:00",
       "end_date":"2026-01-01T00:00:00.123Z",
       "buckets":[null,{"id":-1,"title":"<>","project_view_id":-2,"limit":-3,"position":-1e-300}],
       "assignees":[null,{"id":-1,"username":"&","name":"<","email":">"}],
       "labels":[null,{"id":-1,"title":"<","description":">","hex_color":"&",
       "created":"2026-01-01T00:00:00.1+01:00","updated":"2026-01-01T00:00:00.1-01:00"}],
       "related_tasks":{"<>":[null,{"id":-1,"title":"&","related_tasks":{"&":[null,{"id":-2}]}}]}}]})",
    // Blank around the values read as they stand in the body.
    R"({ "items" : [ { "title" : "a b" , "created" : "2026-01-02T03:04:05Z"
       , "labels" : [ { "title" : "x" } ] , "description" : "" } ] })",
    // Empty and odd envelopes.
    R"(null)",
    R"({})",
    R"({"items":[],"total_pages":2147483647})",
    R"({"items":null,"items":[{"id":1}]})",
    R"({"items":[{"id":1}],"items":null})",
};

TEST(TaskPageTest, RowsWriteExactlyWhatTheRecordsWrite) {
  for (std::string_view body : kPages) {
    for (std::string_view prefix :
         {std::string_view{}, std::string_view{"https://k.example/tasks/"}}) {
      Generic want = generic(body, prefix);
      Generic got = rows(body, prefix);
      ASSERT_TRUE(want.ok) << body;
      ASSERT_TRUE(got.ok) << body;
      EXPECT_EQ(got.json, want.json) << body;
    }
    // The records made from rows are the records the generic decoder reads.
    auto page = DecodeTaskPage(body);
    Paginated<Task> reference;
    ASSERT_TRUE(base::DecodeJson(body, reference));
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(base::EncodeJson(*page), base::EncodeJson(reference)) << body;
  }
}

TEST(TaskPageTest, BothDecodersRefuseTheSamePages) {
  const std::string_view bad[] = {
      // Not JSON, wherever it hides: unknown members are read to their end.
      R"({"items":[],"x":[1,2,tru]})",
      R"({"items":[{"id":1,"created_by":{"a":}}]})",
      R"({"items":[]} x)",
      R"({"items":[{"id":1,"title":"a)",
      "\"\x01\"",
      R"({"items":[{"id":1,"x":"\ud800"}]})",
      // Text read as it stands in the body is still checked: control characters, bytes that
      // are not UTF-8, a quote left open.
      "{\"items\":[{\"id\":1,\"title\":\"a\x01"
      "b\"}]}",
      "{\"items\":[{\"id\":1,\"title\":\"a\xff"
      "b\"}]}",
      "{\"items\":[{\"id\":1,\"created\":\"2026-01-02T03:04:05Z\x1f\"}]}",
      R"({"items":[{"id":1,"title":"a}]})",
      "",
      // The wrong kind for a field that is read.
      R"([])",
      R"(7)",
      R"({"items":{}})",
      R"({"items":[7]})",
      R"({"items":[{"id":"7"}]})",
      R"({"items":[{"id":1.5}]})",
      R"({"items":[{"id":9223372036854775808}]})",
      R"({"items":[{"created":"yesterday"}]})",
      R"({"items":[{"labels":[{"created":"2026-02-30T00:00:00Z"}]}]})",
      R"({"items":[{"related_tasks":{"blocked":[{"done":"no"}]}}]})",
      R"({"items":[{"related_tasks":{"a":[{"id":"x"}],"a":5}}]})",
      R"({"items":[],"total_pages":2147483648})",
      R"({"ID":1,"items":[{"ID":"x","Id":2}]})",
  };
  for (std::string_view body : bad) {
    EXPECT_FALSE(generic(body, "").ok) << body;
    EXPECT_FALSE(DecodeTaskPage(body)) << body;
  }
  // The wrong kind in a member that another one replaces does not count.
  const std::string_view good[] = {
      R"({"items":[{"ID":"x","id":2}]})",
      R"({"items":[{"id":2,"ID":"x"}]})",
      R"({"items":[{"Id":"x","ID":2}]})",
      R"({"items":[{"related_tasks":{"a":5,"a":[]}}]})",
      R"({"items":[{"id":1,"unknown":{"id":"x"}}]})",
  };
  for (std::string_view body : good) {
    EXPECT_TRUE(generic(body, "").ok) << body;
    auto page = DecodeTaskPage(body);
    EXPECT_TRUE(page) << body << ": " << page.error().message();
  }
}

TEST(TaskPageTest, NestingDeeperThanTheLimitIsRefusedBeforeItIsRead) {
  auto nested = [](int levels) {
    // The page and the items list are two levels; the rest nests in an unknown member.
    std::string s = R"({"items":[{"x":)";
    for (int i = 0; i < levels - 3; ++i) s += '[';
    for (int i = 0; i < levels - 3; ++i) s += ']';
    return s + "}]}";
  };
  EXPECT_TRUE(DecodeTaskPage(nested(512)));
  auto deep = DecodeTaskPage(nested(513));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "invalid JSON: nested deeper than 512 levels");
  // Related tasks nest through the records themselves.
  std::string related = R"({"items":[)";
  for (int i = 0; i < 200; ++i) related += R"({"related_tasks":{"a":[)";
  for (int i = 0; i < 200; ++i) related += "]}}";
  related += "]}";
  EXPECT_FALSE(DecodeTaskPage(related));
  EXPECT_FALSE(DecodeTaskPage(std::string(32 << 20, '[')));
}

TEST(TaskPageTest, RowsAnswerTheListFiltersQuestions) {
  TaskPageDecoder decoder;
  TaskPage page;
  ASSERT_TRUE(decoder.Decode(
      std::string_view(R"({"items":[{"id":1,"buckets":[null,{"id":8,"project_view_id":3},
      {"id":9,"project_view_id":2}],"related_tasks":{"blocked":[null,{"id":2,"done":true}],
      "blocks":[{"id":3}]}},{"id":4,"bucket_id":5}]})"),
      page));
  ASSERT_EQ(page.Items.size(), 2u);
  const TaskRow& first = page.Tasks[page.Items[0]];
  EXPECT_EQ(page.CurrentBucketID(first, 2), 9);
  EXPECT_EQ(page.CurrentBucketID(first, 0), 8);
  EXPECT_EQ(page.CurrentBucketID(first, 7), 0);
  EXPECT_EQ(page.CurrentBucketID(page.Tasks[page.Items[1]], 2), 5);
  Span blocked = page.RelatedOfKind(first, "blocked");
  ASSERT_EQ(blocked.count, 2u);
  EXPECT_EQ(page.Related[blocked.first], kNullRow);
  EXPECT_TRUE(page.Tasks[page.Related[blocked.first + 1]].Done);
  EXPECT_EQ(page.RelatedOfKind(first, "parenttask").count, 0u);
}

}  // namespace
}  // namespace quarn::client

namespace quarn::client {
namespace {

// A task with n related tasks of one kind.
std::string taskWithRelated(size_t n) {
  std::string s = R"({"id":1,"related_tasks":{"a":[)";
  for (size_t i = 0; i < n; ++i) s += i == 0 ? "{}" : ",{}";
  return s + "]}}";
}

// A page whose lists hold n elements in all: one task, one kind of relation and n - 2
// related tasks.
std::string pageOfElements(size_t n) { return R"({"items":[)" + taskWithRelated(n - 2) + "]}"; }

// Every list counts, null elements and kinds of relation included, against one limit for the
// page; the rows are never built past it.
TEST(TaskPageTest, APageOfMoreElementsThanTheLimitIsRefused) {
  const size_t limit = base::kMaxJsonElements;
  auto repeated = [](std::string_view head, std::string_view element, size_t n,
                     std::string_view tail) {
    std::string s(head);
    for (size_t i = 0; i < n; ++i) {
      if (i != 0) s += ',';
      s += element;
    }
    return s + std::string(tail);
  };
  struct Case {
    std::string body;
    bool refused;
  };
  const Case cases[] = {
      {pageOfElements(limit), false},
      {pageOfElements(limit + 1), true},
      {repeated(R"({"items":[)", "{}", limit, "]}"), false},
      {repeated(R"({"items":[)", "{}", limit + 1, "]}"), true},
      {repeated(R"({"items":[)", "null", limit + 1, "]}"), true},
      {repeated(R"({"items":[{"labels":[)", "null", limit, "]}]}"), true},
      {repeated(R"({"items":[{"assignees":[)", "{}", limit, "]}]}"), true},
      {repeated(R"({"items":[{"buckets":[)", "{}", limit, "]}]}"), true},
      {repeated(R"({"items":[{"related_tasks":{)", R"("k":[])", limit, "}}]}"), true},
      // Lists the decoder does not read cost nothing and do not count.
      {repeated(R"({"items":[{"id":1,"unknown":[)", "{}", limit + 1, "]}]}"), false},
  };
  for (const auto& c : cases) {
    TaskPageDecoder decoder;
    TaskPage page;
    std::string body = c.body;
    body.reserve(body.size() + TaskPagePadding());
    auto st = decoder.Decode(body, page);
    EXPECT_EQ(!st, c.refused) << body.substr(0, 60) << " (" << body.size() << " bytes)";
    if (!st) {
      EXPECT_TRUE(st.error().Is(base::ErrTooManyElements)) << st.error().message();
      EXPECT_EQ(st.error().message(), "the answer holds more than 100000 elements");
    } else {
      EXPECT_LE(page.Elements, limit);
    }
  }
  // The outline that decides on the next page counts the items without reading them, and
  // refuses a page of too many before it is decoded.
  TaskPageDecoder decoder;
  std::string many = repeated(R"({"items":[)", "{}", limit + 1, "]}");
  auto outline = decoder.Outline(many);
  ASSERT_FALSE(outline);
  EXPECT_TRUE(outline.error().Is(base::ErrTooManyElements));
}

// The generic decoder, which builds a tree before its records, counts every value of the
// tree before it is built.
TEST(TaskPageTest, TheGenericDecoderRefusesTooManyValuesBeforeParsing) {
  Task task;
  auto st = base::DecodeJson(taskWithRelated(base::kMaxJsonElements), task);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the answer holds more than 100000 elements");
  std::string flat = "[";
  for (size_t i = 0; i < base::kMaxJsonElements; ++i) flat += i == 0 ? "0" : ",0";
  flat += "]";
  std::vector<int64_t> numbers;
  EXPECT_TRUE(base::DecodeJson(flat, numbers));
  EXPECT_FALSE(base::DecodeJson(flat.substr(0, flat.size() - 1) + ",0]", numbers));
}

}  // namespace
}  // namespace quarn::client
