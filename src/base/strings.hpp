// Small text helpers shared by every subsystem: Go-style quoting for messages, trimming,
// case folding and UTF-8 walking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::base {

// The value as a double-quoted string with backslash escapes, the way user values appear in
// messages: `"` and `\` escaped, printable characters (Unicode letters, marks, numbers,
// punctuation, symbols and the ASCII space) kept as they are, every other character escaped
// (\n, \x7f, \u200b, \U000e0001), invalid bytes as \xNN.
std::string Quote(std::string_view s);
// Whether s is valid UTF-8 of printable characters only, so that Quote shows all of it as it
// is (a `"` or `\` only gains its backslash).
bool IsPrintable(std::string_view s);

// Surrounding white space (ASCII and Unicode spaces) removed.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRight(std::string_view s, std::string_view cutset);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

// ASCII lower case; other bytes unchanged.
std::string AsciiLower(std::string_view s);
// Lower case with Unicode case mapping for the scripts people type names in (Latin, Greek,
// Cyrillic and the rest that towlower knows); invalid bytes are kept.
std::string UnicodeLower(std::string_view s);
// Case-insensitive equality under simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

// Decodes one code point at s[i]; returns it and advances i. An invalid or truncated
// sequence yields U+FFFD and advances by one byte.
char32_t DecodeRune(std::string_view s, size_t& i);
void AppendRune(std::string& out, char32_t r);
// Whether the byte sequence is valid UTF-8 as a whole.
bool ValidUTF8(std::string_view s);

// Text from a server or a file as it may be written to a terminal: every control character
// (C0, DEL, C1) and every invalid byte becomes U+FFFD, one for one, so the text can neither
// send commands to the terminal nor break a line, and code point positions stay the same.
std::string TerminalSafe(std::string_view s);
// Appends the code point that starts at s[i] as TerminalSafe shows it, and advances i past it.
void AppendTerminalSafe(std::string& out, std::string_view s, size_t& i);

std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Signed decimal text in the 64-bit range: optional + or -, then digits, nothing else.
bool ParseInt64(std::string_view s, int64_t& out);

}  // namespace quarn::base
