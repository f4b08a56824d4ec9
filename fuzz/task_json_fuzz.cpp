// Task records and pages of them as a server answers them: decoded, encoded again, and the
// encoded form decodes to a record that encodes the same.
#include "base/json_record.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  roundTrip<quarn::client::Task>(text);
  roundTrip<quarn::client::Paginated<quarn::client::Task>>(text);
  // The page decoder of the list command reads the same as the generic one.
  auto page = quarn::client::DecodeTaskPage(text);
  quarn::client::Paginated<quarn::client::Task> generic;
  auto st = quarn::base::DecodeJson(text, generic);
  check(page.has_value() == st.has_value(), "both page decoders accept the same pages", text);
  if (page) {
    check(quarn::base::EncodeJson(*page) == quarn::base::EncodeJson(generic),
          "both page decoders read the same page", text);
    for (const auto& task : page->Items) {
      if (task) (void)task->CurrentBucketID(task->BucketID);
    }
  }
  return 0;
}
