// ~/.config/quarn/trusted.json: what the trust store reads, written back as it writes it,
// reads as the same origins.
#include "fuzz/fuzz_check.hpp"
#include "trust/store.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto origins = quarn::trust::parseTrustFile(quarn::fuzz::asText(data, size));
  if (!origins) return 0;
  std::string text = quarn::trust::EncodeTrustFile(*origins);
  auto again = quarn::trust::parseTrustFile(text);
  if (!again)
    quarn::fuzz::violated("a written trust file reads back", text, again.error().message());
  check(*again == *origins, "a written trust file reads as the same origins", text);
  return 0;
}
