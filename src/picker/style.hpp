// How the picker's screen text is styled. The terminal gets ANSI SGR sequences; tests can
// swap in plain or bracketed styles to check the text and the styling apart.
#pragma once

#include <string>
#include <string_view>

namespace quarn::picker {

struct Style {
  std::string open;   // written before the styled text
  std::string close;  // written after it

  std::string Render(std::string_view text) const { return open + std::string(text) + close; }
};

struct Styles {
  Style dimStyle;    // ancestors shown only for a match, and the "#id identifier" suffix
  Style matchStyle;  // one matched character
};

// Faint text, and bold text in colour 12 of the palette (bright blue).
Styles AnsiStyles();
// No styling at all.
Styles PlainStyles();

}  // namespace quarn::picker
