/*
 * Decides whether a text can stand as a plain YAML scalar and writes it quoted and escaped if not.
 * The checks run from cheap ones on single characters to a pattern for typed values, and the
 * quoted path then walks the text rune by rune. A separate function mends text on the way back in.
 */
#include "base/yaml_scalar.hpp"

#include <fmt/format.h>

#include <array>
#include <regex>

#include "base/strings.hpp"

namespace quarn::base {
namespace {

// Texts that YAML 1.1 or 1.2 resolves to something other than a string when plain.
bool looksTyped(std::string_view text) {
  static const std::array<std::string_view, 10> words = {"y",     "yes", "n",   "no",   "true",
                                                         "false", "on",  "off", "null", "~"};
  std::string lower = AsciiLower(text);
  for (std::string_view w : words) {
    if (lower == w) return true;
  }
  // Static, so the costly pattern is compiled once. The date alternative has no end anchor, so any
  // text that starts like a date is quoted, such as "2026-01-02 notes".
  static const std::regex typed(
      R"(^[-+]?(\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)([eE][-+]?[0-9]+)?$)"  // decimal, octal, float
      R"(|^[-+]?0b[01_]+$|^[-+]?0x[0-9a-fA-F_]+$|^[-+]?0o[0-7_]+$)"      // binary, hex, octal
      R"(|^[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?$)"               // base 60
      R"(|^[-+]?\.(inf|Inf|INF)$|^\.(nan|NaN|NAN)$)"                     // infinities, NaN
      R"(|^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2})",                             // dates and times
      std::regex::ECMAScript | std::regex::optimize);
  return std::regex_search(text.begin(), text.end(), typed);
}

bool invisible(char32_t r) {
  return r < 0x20 || (r >= 0x7f && r <= 0x9f) || r == 0x2028 || r == 0x2029 || r == 0xfeff ||
         r == 0xfffd;
}

bool needsQuotes(std::string_view text) {
  if (text.empty()) return true;
  // Invalid bytes must take the quoted path, since the plain path copies the text unchanged.
  if (!ValidUTF8(text)) return true;
  for (size_t i = 0; i < text.size();) {
    if (invisible(DecodeRune(text, i))) return true;
  }
  if (text.front() == ' ' || text.back() == ' ') return true;
  const char first = text.front();
  if (std::string_view(",[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) return true;
  // "-", "?" and ":" start a plain text only when something other than a space follows.
  if ((first == '-' || first == '?' || first == ':') && (text.size() == 1 || text[1] == ' ')) {
    return true;
  }
  if (HasPrefix(text, "---") || HasPrefix(text, "...")) return true;
  if (text.find(": ") != std::string_view::npos || text.back() == ':') return true;
  if (text.find(" #") != std::string_view::npos) return true;
  return looksTyped(text);
}

}  // namespace

std::string yamlScalar(std::string_view text) {
  if (!needsQuotes(text)) return std::string(text);
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    // DecodeRune moves i past the rune, so the start is kept to copy the original bytes of
    // ordinary characters.
    size_t start = i;
    char32_t r = DecodeRune(text, i);
    // Each continue goes on with the loop over the text, skipping the general escapes after the
    // switch.
    switch (r) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\0':
        out += "\\0";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0x1b:
        out += "\\e";
        continue;
      case 0x2028:
        out += "\\L";
        continue;
      case 0x2029:
        out += "\\P";
        continue;
      default:
        break;
    }
    // Control characters without a short escape land here: 0x7f becomes \x7F and U+0085 becomes
    // \x85.
    if (r < 0x20 || (r >= 0x7f && r <= 0x9f)) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(r));
    } else if (r == 0xfeff) {
      out += "\\uFEFF";
    } else if (r == 0xfffd) {
      AppendRune(out, 0xfffd);  // also for an invalid byte, which YAML text cannot carry
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

// Valid text is returned as it is; otherwise the two known stray bytes are mended and other
// invalid bytes are copied unchanged.
std::string yamlLoadedText(std::string_view loaded) {
  if (ValidUTF8(loaded)) return std::string(loaded);
  std::string out;
  out.reserve(loaded.size() + 2);
  for (size_t i = 0; i < loaded.size();) {
    size_t start = i;
    char32_t r = DecodeRune(loaded, i);
    auto byte = static_cast<unsigned char>(loaded[start]);
    // The length tells a stray byte from a real U+FFFD, which takes three bytes in UTF-8. A lone
    // 0x85 is then written as the two bytes C2 85.
    if (r == 0xFFFD && i == start + 1 && (byte == 0x85 || byte == 0xA0)) {
      AppendRune(out, byte);
    } else {
      out.append(loaded.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace quarn::base
