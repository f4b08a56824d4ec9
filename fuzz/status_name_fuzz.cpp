// Status names as people type them, and bucket titles as the server sends them.
#include "fuzz/fuzz_check.hpp"
#include "status/status.hpp"

using quarn::fuzz::check;
namespace status = quarn::status;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);

  auto parsed = status::Parse(text);
  if (parsed) {
    // A status that was understood is one of the five, and its own text reads back as it.
    bool known = false;
    for (const auto& s : status::All()) known = known || s == *parsed;
    check(known, "a parsed status is one of the five", parsed->Text());
    auto again = status::Parse(parsed->Text());
    check(again && *again == *parsed, "a status's text parses to the same status", parsed->Text());
  } else {
    check(parsed.error().code() == quarn::output::Code::ValidationError,
          "an unknown status is a validation error", parsed.error().message());
  }

  std::string normal = status::normalizeBucketTitle(text);
  check(status::normalizeBucketTitle(normal) == normal, "normalising a bucket title is idempotent",
        normal);
  int matches = 0;
  for (const auto& s : status::All()) {
    bool match = status::MatchBucketTitle(s, text);
    check(match == status::MatchBucketTitle(s, normal),
          "a title and its normal form match the same status", s.Text());
    matches += match;
    check(status::MatchBucketTitle(s, s.BucketTitle()), "a status matches its own bucket title",
          s.Text());
  }
  check(matches <= 1, "a bucket title counts as one status at most", normal);
  // Texts outside the five map to nothing.
  status::Status other{std::string(text)};
  (void)other.Done();
  (void)other.BucketTitle();
  (void)status::MatchBucketTitle(other, text);
  return 0;
}
