// .quarn.yml as found in a repository: what Decode accepts, Encode writes, and Decode reads
// back as the same record.
#include "config/codec.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = quarn::config::Decode(quarn::fuzz::asText(data, size));
  if (!cfg) return 0;
  std::string text = quarn::config::Encode(*cfg);
  auto again = quarn::config::Decode(text);
  if (!again) quarn::fuzz::violated("an encoded config decodes", text, again.error().message());
  check(*again == *cfg, "an encoded config decodes to the same record", text,
        quarn::config::Encode(*again));
  check(quarn::config::Encode(*again) == text, "encoding is stable", text);
  return 0;
}
