#include "picker/keys.hpp"

#include "base/strings.hpp"

namespace quarn::picker {

namespace {

constexpr char kEsc = '\x1b';

// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte that starts none.
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

Decoded text(std::string_view input, bool final) {
  auto lead = static_cast<unsigned char>(input[0]);
  if (lead >= 0x20 && lead < 0x7F) return {Key::Text(std::string(1, input[0])), 1};
  size_t want = sequenceLength(lead);
  if (want == 0) return {Key::Other(), 1};
  size_t have = 1;
  while (have < want && have < input.size() &&
         isContinuation(static_cast<unsigned char>(input[have]))) {
    ++have;
  }
  if (have < want) {
    if (have == input.size() && !final) return {Key::Other(), 0};
    return {Key::Other(), have};  // broken sequence: drop what belongs to it
  }
  std::string_view seq = input.substr(0, want);
  size_t i = 0;
  char32_t r = base::DecodeRune(seq, i);
  // Overlong forms, surrogates and code points beyond Unicode decode as U+FFFD from more than
  // one byte; C1 controls are not text either.
  bool valid = i == want && !(r == 0xFFFD && seq != "\xEF\xBF\xBD") && r >= 0xA0;
  if (!valid) return {Key::Other(), want};
  return {Key::Text(std::string(seq)), want};
}

// CSI: ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final (0x40-0x7E).
Decoded csi(std::string_view input, bool final) {
  size_t i = 2;
  while (i < input.size()) {
    auto b = static_cast<unsigned char>(input[i]);
    if (b >= 0x40 && b <= 0x7E) {
      if (i == 2 && b == 'A') return {Key::Up(), 3};
      if (i == 2 && b == 'B') return {Key::Down(), 3};
      return {Key::Other(), i + 1};
    }
    if (b < 0x20 || b > 0x3F) return {Key::Other(), i};  // not a sequence after all
    ++i;
  }
  return {Key::Other(), final ? input.size() : 0};
}

Decoded escape(std::string_view input, bool final) {
  if (input.size() == 1) return final ? Decoded{Key::Esc(), 1} : Decoded{Key::Other(), 0};
  char next = input[1];
  if (next == '[') return csi(input, final);
  if (next == 'O') {
    if (input.size() == 2) return {Key::Other(), final ? 2u : 0u};
    if (input[2] == 'A') return {Key::Up(), 3};
    if (input[2] == 'B') return {Key::Down(), 3};
    return {Key::Other(), 3};
  }
  // ESC before a character is that character typed with Alt held, which the picker has no
  // use for. Before a control byte (another ESC, Enter, Ctrl+C) it was the Esc key on its own.
  if (static_cast<unsigned char>(next) < 0x20 || next == '\x7f') return {Key::Esc(), 1};
  Decoded rest = text(input.substr(1), final);
  if (rest.consumed == 0) return {Key::Other(), 0};
  return {Key::Other(), 1 + rest.consumed};
}

}  // namespace

std::string Key::Name() const {
  switch (type) {
    case Type::Up:
      return "up";
    case Type::Down:
      return "down";
    case Type::Enter:
      return "enter";
    case Type::Esc:
      return "esc";
    case Type::CtrlC:
      return "ctrl+c";
    case Type::Backspace:
      return "backspace";
    case Type::Text:
      return text;
    case Type::Other:
      break;
  }
  return "other";
}

Decoded decodeKey(std::string_view input, bool final) {
  switch (input[0]) {
    case kEsc:
      return escape(input, final);
    case '\r':
    case '\n':
      return {Key::Enter(), 1};
    case '\x7f':
    case '\b':
      return {Key::Backspace(), 1};
    case '\x03':
      return {Key::CtrlC(), 1};
    default:
      return text(input, final);
  }
}

}  // namespace quarn::picker
