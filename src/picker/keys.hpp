// Key presses as the picker understands them, decoded from the bytes a terminal in raw mode
// sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::picker {

struct Key {
  enum class Type { Up, Down, Enter, Esc, CtrlC, Backspace, Text, Other };
  Type type = Type::Other;
  std::string text;  // the printable characters of a Text key

  // "up", "down", "enter", "esc", "ctrl+c", "backspace", the text itself, or "other".
  std::string Name() const;

  static Key Up() { return {Type::Up, {}}; }
  static Key Down() { return {Type::Down, {}}; }
  static Key Enter() { return {Type::Enter, {}}; }
  static Key Esc() { return {Type::Esc, {}}; }
  static Key CtrlC() { return {Type::CtrlC, {}}; }
  static Key Backspace() { return {Type::Backspace, {}}; }
  static Key Other() { return {Type::Other, {}}; }
  static Key Text(std::string text) { return {Type::Text, std::move(text)}; }
};

// One key decoded from the front of the input.
struct Decoded {
  Key key;
  size_t consumed = 0;  // 0: the bytes so far begin a longer sequence; wait for more
};

// Decodes the first key of `input` (which must not be empty). A sequence that may still be
// completed by bytes not yet read (a lone ESC, the start of an escape sequence or of a
// multi-byte character) asks for more, unless `final` says that nothing more came in time:
// then a lone ESC is the Esc key and an unfinished sequence is dropped as an Other key.
// Printable characters, a space included, are Text keys of one character each; arrows other
// than up and down, function keys, tab and other control bytes are Other keys, which the
// picker ignores.
Decoded decodeKey(std::string_view input, bool final);

}  // namespace quarn::picker
