// Text values in the YAML files this program writes (.quarn.yml, the credentials file): written
// plain where YAML reads them back as the same text, in double quotes with escapes where it
// would not.
#pragma once

#include <string>
#include <string_view>

namespace quarn::base {

// The value as a YAML scalar that loads back as exactly this text. Plain unless YAML needs
// quotes: empty text, white space at either end, a leading indicator character, ": " or
// " #" inside, a trailing ":", text that YAML would read as a boolean, null, number or date,
// or any control or invisible character. Quoted texts use double quotes and backslash
// escapes; invalid UTF-8 bytes become U+FFFD.
std::string yamlScalar(std::string_view text);

// A scalar's text as yaml-cpp loaded it from a UTF-8 document, mended: yaml-cpp decodes the
// escapes "\N" and "\_" to the lone bytes 0x85 and 0xA0 rather than to the characters
// U+0085 and U+00A0 they name, text that no writer could store again.
std::string yamlLoadedText(std::string_view loaded);

}  // namespace quarn::base
