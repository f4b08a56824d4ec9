/*
 * Supplies the picker's styling as escape sequence pairs, or as empty strings.
 */
#include "picker/style.hpp"

namespace quarn::picker {

Styles AnsiStyles() {
  return Styles{
      .dimStyle = {"\x1b[2m", "\x1b[0m"},
      .matchStyle = {"\x1b[1;94m", "\x1b[0m"},
  };
}

Styles PlainStyles() { return Styles{}; }

}  // namespace quarn::picker
