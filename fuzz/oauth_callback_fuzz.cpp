// The redirect URL a person pastes back after signing in in the browser, and the form query
// it carries.
#include "auth/callback.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);

  auto pasted = quarn::auth::parsePastedCallback(text);
  auto checked = quarn::auth::checkCallback(pasted);
  if (checked) {
    check(!checked->code.empty() && !checked->err, "an accepted callback has a code and no error",
          checked->code);
  } else {
    check(checked.error().code() == quarn::output::Code::AuthError,
          "a refused callback is an authentication error", checked.error().message());
  }

  if (auto values = quarn::auth::parseFormQuery(text)) {
    (void)quarn::auth::checkCallback(quarn::auth::callbackFromQuery(*values));
  }
  return 0;
}
