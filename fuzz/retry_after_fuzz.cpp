// Retry-After headers (delay seconds or an HTTP-date), and the time texts of src/base: the
// three HTTP-date forms, RFC 3339 and duration text. Every text goes through every parser;
// what RFC 3339 and duration text read prints back to text that reads the same.
#include "base/duration.hpp"
#include "base/time.hpp"
#include "client/http_error.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;
namespace base = quarn::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);

  // A fixed "now" keeps every run of an input the same: 2026-03-01T12:00:00Z.
  const base::Time now = base::Time::FromUnix(1772366400);
  base::Duration delay = quarn::client::parseRetryAfter(text, now);
  check(delay >= base::Duration::zero(), "a retry delay is never negative");
  std::string suffix = quarn::client::retryAfterSuffix(delay);
  check(suffix.empty() == (delay == base::Duration::zero()),
        "a suffix is written exactly for a positive delay", suffix);

  base::Time at;
  if (base::ParseHTTPDate(text, at)) {
    check(at.nanos == 0 && at.offset == 0, "an HTTP-date is a whole second in GMT");
    (void)base::FormatRFC3339(at);
  }

  if (auto t = base::ParseRFC3339(text)) {
    std::string printed = base::FormatRFC3339(*t);
    auto back = base::ParseRFC3339(printed);
    if (!back) quarn::fuzz::violated("a printed time reads back", printed, back.error().message());
    check(*back == *t && back->offset == t->offset, "a printed time reads back the same", printed,
          base::FormatRFC3339(*back));
    check(base::FormatRFC3339(*back) == printed, "printing a time is stable", printed);
    (void)t->Sub(now);
    (void)t->Add(base::Duration(static_cast<int64_t>(t->unix)));
  }

  if (auto d = base::ParseDuration(text)) {
    std::string printed = base::FormatDuration(*d);
    auto back = base::ParseDuration(printed);
    if (!back)
      quarn::fuzz::violated("a printed duration reads back", printed, back.error().message());
    check(*back == *d, "a printed duration reads back the same", printed,
          base::FormatDuration(*back));
    (void)quarn::client::retryAfterSuffix(*d);
  }
  return 0;
}
