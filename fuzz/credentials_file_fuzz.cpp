// The credentials file's YAML: what is read, written back, reads as the same entries.
#include "base/strings.hpp"
#include "credentials/file_format.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;
namespace credentials = quarn::credentials;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto schema = credentials::parseCredentialsFile(quarn::fuzz::asText(data, size));
  if (!schema) return 0;
  auto text = credentials::encodeCredentialsFile(*schema);
  // The writer refuses text that is not UTF-8 rather than store it altered; a file that is
  // UTF-8 text must give entries it can write back.
  if (!text) {
    check(!quarn::base::ValidUTF8(quarn::fuzz::asText(data, size)),
          "what a UTF-8 file holds can be written back", text.error().message());
    return 0;
  }
  auto again = credentials::parseCredentialsFile(*text);
  if (!again)
    quarn::fuzz::violated("a written credentials file reads back", *text, again.error().message());
  check(again->Credentials == schema->Credentials, "a written credentials file reads the same",
        *text);
  return 0;
}
