// JSON of task lists, the hot path of `list`: decoding pages of 50 tasks as the server sends
// them (with buckets, labels and assignees), and encoding 10,000 tasks in the printed form.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json_decode.hpp"
#include "client/task_page.hpp"
#include "client/types.hpp"

namespace {

using quarn::base::Time;
using quarn::client::Bucket;
using quarn::client::Label;
using quarn::client::Task;
using quarn::client::User;

// Every field follows from id alone, so repeated runs work on the same tasks. With id 10, Done is
// true (10 % 5 is 0), Priority is 2 and Position is 655360.
Task sampleTask(int64_t id) {
  Task t;
  t.ID = id;
  t.Title = "Make the list command fast for large projects #" + std::to_string(id);
  t.Description = "<p>Decode pages of tasks without copying & print them compactly.</p>";
  t.Done = id % 5 == 0;
  t.Priority = id % 4;
  t.ProjectID = 7;
  t.Index = id;
  t.Identifier = "PROJ-" + std::to_string(id);
  t.Position = static_cast<double>(id) * 65536.0;
  t.Created = Time::FromUnix(1767225600 + id);
  // Updated lies 3600 seconds, one hour, after Created for every id.
  t.Updated = Time::FromUnix(1767229200 + id);
  t.Buckets = {
      std::make_shared<Bucket>(Bucket{.ID = 3, .Title = "In Progress", .ProjectViewID = 9})};
  t.Labels = {std::make_shared<Label>(Label{.ID = 1, .Title = "quarn:branch:main"}),
              std::make_shared<Label>(Label{.ID = 2, .Title = "backend"})};
  t.Assignees = {std::make_shared<User>(User{.ID = 4, .Username = "bot-web", .Name = "Web bot"})};
  t.URL = "https://kolvano.example/tasks/" + std::to_string(id);
  return t;
}

// A page as the server sends it: the envelope around 50 tasks.
std::string samplePage() {
  std::string page = R"({"items":[)";
  for (int i = 1; i <= 50; ++i) {
    if (i > 1) page += ",";
    page += quarn::base::EncodeJson(sampleTask(i));
  }
  // These totals are fixed text that agrees with the loop above: 10000 tasks at 50 a page make 200
  // pages. A change to the loop's 50 must be carried over here and to the size checks in both page
  // benchmarks.
  page += R"(],"total":10000,"page":1,"per_page":50,"total_pages":200})";
  return page;
}

void BM_DecodeTaskPage(benchmark::State& state) {
  const std::string page = samplePage();
  for (auto _ : state) {
    auto decoded = quarn::client::DecodeTaskPage(page);
    if (!decoded || decoded->Items.size() != 50) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_DecodeTaskPage);

// The path `list` takes: a page decoded into rows by the page decoder, each task appended to
// the output as it prints.
void BM_ListTaskPage(benchmark::State& state) {
  std::string page = samplePage();
  // This raises the capacity only: page.size() stays the length of the JSON, which the byte count
  // after the loop relies on.
  page.reserve(page.size() + quarn::client::TaskPagePadding());
  quarn::client::TaskPageDecoder decoder;
  quarn::client::TaskPage rows;
  const std::string prefix = quarn::client::URLPrefixJson("https://kolvano.example/tasks/");
  std::string out;
  for (auto _ : state) {
    if (!decoder.Decode(page, rows) || rows.Items.size() != 50)
      state.SkipWithError("decode failed");
    // Without this, each iteration would append to the previous one's output and the string would
    // keep growing.
    out.clear();
    // Items holds indexes into rows.Tasks, so the output follows the order of Items.
    for (uint32_t item : rows.Items) rows.AppendJson(out, rows.Tasks[item], prefix);
    benchmark::DoNotOptimize(out);
  }
  // Counts the JSON read, not the text written, so the rate can be set beside that of
  // BM_DecodeTaskPage.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ListTaskPage);

// The tasks are built before the timed loop, which leaves only the encoding to be measured. The
// rate here is in bytes written, unlike the page benchmarks.
void BM_EncodeTenThousandTasks(benchmark::State& state) {
  std::vector<Task> tasks;
  tasks.reserve(10000);
  for (int i = 1; i <= 10000; ++i) tasks.push_back(sampleTask(i));
  size_t bytes = 0;
  for (auto _ : state) {
    // The string is new in each iteration, so its allocation is part of the time, whereas
    // BM_ListTaskPage reuses one.
    std::string out = quarn::base::EncodeJson(tasks);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeTenThousandTasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
