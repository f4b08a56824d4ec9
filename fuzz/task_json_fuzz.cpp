// Task records and pages of them as a server answers them: decoded, encoded again, and the
// encoded form decodes to a record that encodes the same. The page decoder of `list` (simdjson
// rows) accepts exactly the pages the generic record decoder accepts, reads them the same, and
// writes them byte for byte as the generic encoder does. The nesting limit holds for both, and
// the bracket scan that enforces it before nlohmann parses agrees with the depth nlohmann sees.
// The outline of a page (its item count and total pages, read without its items) agrees with
// the decoded page. The same scan counts the values of a document against the element limit,
// and numbers of many digits read the same in both decoders.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json_decode.hpp"
#include "base/json_depth.hpp"
#include "client/task_page.hpp"
#include "client/types.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

namespace {

template <class T>
void roundTrip(std::string_view text) {
  T record;
  if (!quarn::base::DecodeJson(text, record)) return;
  std::string encoded = quarn::base::EncodeJson(record);
  T again;
  auto st = quarn::base::DecodeJson(encoded, again);
  if (!st) quarn::fuzz::violated("an encoded record decodes", encoded, st.error().message());
  std::string twice = quarn::base::EncodeJson(again);
  check(twice == encoded, "an encoded record encodes the same after decoding", encoded, twice);
}

// nlohmann reads a NUL byte as the end of its input, so it would judge only the text before
// one; quarn's decoders refuse such text outright, and the scans are compared on the rest.
bool comparable(std::string_view text) {
  return text.size() <= 1 << 16 && text.find('\0') == std::string_view::npos;
}

int depthOf(const nlohmann::json& j) {
  if (!j.is_structured()) return 0;
  int deepest = 0;
  for (const auto& item : j) deepest = std::max(deepest, depthOf(item));
  return deepest + 1;
}

// The scan refuses exactly the valid documents nested deeper than the limit (checked on
// small inputs, where nlohmann's own unbounded parse is cheap).
void depthScan(std::string_view text) {
  if (!comparable(text)) return;
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return;
  bool within = depthOf(j) <= quarn::base::kMaxJsonDepth;
  check(static_cast<bool>(quarn::base::CheckJsonDepth(text)) == within,
        "the bracket scan refuses exactly the documents nested too deep", text);
}

int64_t valuesOf(const nlohmann::json& j) {
  if (!j.is_structured()) return 0;
  int64_t n = static_cast<int64_t>(j.size());
  for (const auto& item : j) n += valuesOf(item);
  return n;
}

// The element count of the same scan refuses exactly the valid documents holding more values
// in their arrays and objects than the limit; a small limit stands in for the real one, which
// fuzzed inputs never reach. A repeated key counts for each time it is written, so only
// documents without one compare.
void elementScan(std::string_view text) {
  if (!comparable(text)) return;
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !quarn::base::CheckJsonDepth(text)) return;
  constexpr size_t kLimit = 24;
  auto written = static_cast<int64_t>(std::count(text.begin(), text.end(), ':'));
  auto members = [](const auto& self, const nlohmann::json& v) -> int64_t {
    if (!v.is_structured()) return 0;
    int64_t n = v.is_object() ? static_cast<int64_t>(v.size()) : 0;
    for (const auto& item : v) n += self(self, item);
    return n;
  };
  if (written != members(members, j)) return;  // a repeated key, or a colon inside a string
  bool within = valuesOf(j) <= static_cast<int64_t>(kLimit);
  check(static_cast<bool>(quarn::base::CheckJsonBounds(text, kLimit)) == within,
        "the element scan refuses exactly the documents of too many values", text);
}

// The outline the paging reads ahead of decoding says what the decoded page says, and fails
// on no page that decodes.
void outlineAgrees(std::string_view text,
                   const quarn::client::Paginated<quarn::client::Task>& decoded) {
  quarn::client::TaskPageDecoder decoder;
  std::string body(text);
  auto outline = decoder.Outline(body);
  if (!outline) quarn::fuzz::violated("a page that decodes has an outline", text);
  check(outline->Items == decoded.Items.size() && outline->TotalPages == decoded.TotalPages,
        "the outline counts the decoded items and total pages", text);
}

// The rows written directly equal the generic records written after the same urls are set.
void rowsWriteAsRecords(std::string_view text,
                        const quarn::client::Paginated<quarn::client::Task>& generic) {
  quarn::client::TaskPageDecoder decoder;
  quarn::client::TaskPage page;
  if (!decoder.Decode(text, page)) quarn::fuzz::violated("the row decoder decodes the page", text);
  const std::string prefix = "https://k.example/tasks/";
  const std::string prefixJson = quarn::client::URLPrefixJson(prefix);
  std::string rows = "[";
  std::vector<quarn::client::Task> tasks;
  for (uint32_t i : page.Items) {
    if (i == quarn::client::kNullRow) continue;
    if (rows.size() > 1) rows += ',';
    page.AppendJson(rows, page.Tasks[i], prefixJson);
  }
  rows += ']';
  for (const auto& item : generic.Items) {
    if (!item) continue;
    quarn::client::Task t = *item;
    t.URL = prefix + std::to_string(t.ID);
    for (auto& [kind, related] : t.RelatedTasks) {
      for (auto& other : related) {
        if (other) other->URL = prefix + std::to_string(other->ID);
      }
    }
    tasks.push_back(std::move(t));
  }
  check(rows == quarn::base::EncodeJson(tasks), "rows write what the records write", text, rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  depthScan(text);
  elementScan(text);
  roundTrip<quarn::client::Task>(text);
  roundTrip<quarn::client::Paginated<quarn::client::Task>>(text);
  // The page decoder of the list command reads the same as the generic one.
  auto page = quarn::client::DecodeTaskPage(text);
  quarn::client::Paginated<quarn::client::Task> generic;
  auto st = quarn::base::DecodeJson(text, generic);
  check(page.has_value() == st.has_value(), "both page decoders accept the same pages", text);
  if (!quarn::base::CheckJsonDepth(text))
    check(!page, "the page decoder refuses deep nesting", text);
  if (page) {
    check(quarn::base::EncodeJson(*page) == quarn::base::EncodeJson(generic),
          "both page decoders read the same page", text);
    for (const auto& task : page->Items) {
      if (task) (void)task->CurrentBucketID(task->BucketID);
    }
    rowsWriteAsRecords(text, generic);
    outlineAgrees(text, *page);
  }
  return 0;
}
