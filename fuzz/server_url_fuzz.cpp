// Server URLs as people type them: the trusted origin of a URL, the candidates discovery
// tries, and whether a host names this machine.
#include <string>

#include "base/url.hpp"
#include "client/discover.hpp"
#include "client/url.hpp"
#include "fuzz/fuzz_check.hpp"
#include "trust/origin.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  bool hasNul = text.find('\0') != std::string_view::npos;

  if (auto origin = quarn::trust::Origin(text)) {
    check(!hasNul, "a URL with a NUL has no origin", *origin);
    // An origin is a URL whose origin is itself.
    auto again = quarn::trust::Origin(*origin);
    if (!again) quarn::fuzz::violated("an origin is a URL", *origin, again.error().message());
    check(*again == *origin, "the origin of an origin is itself", *origin, *again);
  }

  if (auto candidates = quarn::client::serverCandidates(text)) {
    // The text is never read as a shorter URL than typed.
    check(!hasNul, "a URL with a NUL gives no candidates", text);
    check(!candidates->empty(), "a readable URL gives a candidate");
    for (const auto& candidate : *candidates) {
      auto parts = quarn::client::ParseURL(candidate);
      if (!parts) quarn::fuzz::violated("a candidate is a URL", candidate, parts.error().message());
      check(candidate.back() != '/', "a candidate has no trailing slash", candidate);
    }
  }

  (void)quarn::base::OriginOf(text);

  if (quarn::base::IsLoopback(text)) {
    check(!hasNul, "a host with a NUL is not this machine", text);
  }
  return 0;
}
