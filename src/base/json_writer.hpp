// The one JSON writer of the program: the compact form quarn prints and sends. Strings
// escape <, > and & as \u003c, \u003e, \u0026, every control character (C0, DEL and the C1
// controls U+0080 to U+009F) and U+2028/U+2029; invalid UTF-8 becomes U+FFFD; numbers are the
// shortest text that reads back to the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::base {

class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(std::string& out) : out_(&out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next object member.
  void Key(std::string_view key);

  void String(std::string_view s);
  void Int(int64_t v);
  void Double(double v);
  void Bool(bool v);
  void Null();
  // A value already written in this form elsewhere (by this writer), spliced in unchanged.
  void Raw(std::string_view json);

  std::string& str() { return *out_; }
  std::string Take() { return std::move(*out_); }

 private:
  void beforeValue();

  std::string own_;
  std::string* out_ = &own_;
  // One entry per open container: whether a member or element was already written.
  std::vector<bool> nonEmpty_;
  bool afterKey_ = false;
};

// Writing into room already made: each writes at out and returns the end of what it wrote.
// A string of n bytes takes at most JsonStringBound(n) bytes (a byte may become \u0026, and
// two quotes), a number at most kMaxJsonNumberBytes.
constexpr size_t JsonStringBound(size_t n) { return 6 * n + 2; }
inline constexpr size_t kMaxJsonNumberBytes = 32;
char* WriteJsonString(char* out, std::string_view s);
char* WriteJsonDouble(char* out, double v);
char* WriteJsonInt(char* out, int64_t v);

// Appends s as a JSON string literal with the escapes above.
void AppendJsonString(std::string& out, std::string_view s);
// Appends the number as Go's encoder writes a float64: shortest round-trip digits, plain
// notation from 1e-6 up to 1e21, exponent form outside it ("1e-7", "1e+21").
void AppendJsonDouble(std::string& out, double v);

}  // namespace quarn::base
