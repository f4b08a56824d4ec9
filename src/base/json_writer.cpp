#include "base/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/strings.hpp"

namespace quarn::base {

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!nonEmpty_.empty()) {
    if (nonEmpty_.back()) *out_ += ',';
    nonEmpty_.back() = true;
  }
}

void JsonWriter::Raw(std::string_view json) {
  beforeValue();
  *out_ += json;
}

void JsonWriter::BeginObject() {
  beforeValue();
  *out_ += '{';
  nonEmpty_.push_back(false);
}

void JsonWriter::EndObject() {
  *out_ += '}';
  nonEmpty_.pop_back();
}

void JsonWriter::BeginArray() {
  beforeValue();
  *out_ += '[';
  nonEmpty_.push_back(false);
}

void JsonWriter::EndArray() {
  *out_ += ']';
  nonEmpty_.pop_back();
}

void JsonWriter::Key(std::string_view key) {
  beforeValue();
  AppendJsonString(*out_, key);
  *out_ += ':';
  afterKey_ = true;
}

void JsonWriter::String(std::string_view s) {
  beforeValue();
  AppendJsonString(*out_, s);
}

void JsonWriter::Int(int64_t v) {
  beforeValue();
  char buf[kMaxJsonNumberBytes];
  out_->append(buf, WriteJsonInt(buf, v));
}

void JsonWriter::Double(double v) {
  beforeValue();
  AppendJsonDouble(*out_, v);
}

void JsonWriter::Bool(bool v) {
  beforeValue();
  *out_ += v ? "true" : "false";
}

void JsonWriter::Null() {
  beforeValue();
  *out_ += "null";
}

namespace {

// The bytes written as they are: printable ASCII but the quote, the backslash and the three
// characters HTML gives meaning to.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<size_t>(c)] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) plain[c] = false;
  return plain;
}();

char* writeUnicodeEscape(char* out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'u';
  *out++ = kHex[(code >> 12) & 0xF];
  *out++ = kHex[(code >> 8) & 0xF];
  *out++ = kHex[(code >> 4) & 0xF];
  *out++ = kHex[code & 0xF];
  return out;
}

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// Appends what write puts in room for at most bound bytes.
template <class Write>
void appendWritten(std::string& out, size_t bound, Write&& write) {
  const size_t used = out.size();
  out.resize_and_overwrite(used + bound, [&](char* data, size_t) {
    return static_cast<size_t>(write(data + used) - data);
  });
}

}  // namespace

char* WriteJsonString(char* out, std::string_view s) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  *out++ = '"';
  size_t i = 0;
  while (i < n) {
    // Runs of plain ASCII are the common case; copy them whole.
    size_t start = i;
    while (i < n && kPlain[bytes[i]]) ++i;
    out = put(out, s.substr(start, i - start));
    if (i == n) break;
    unsigned char b = bytes[i];
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"':
          out = put(out, "\\\"");
          break;
        case '\\':
          out = put(out, "\\\\");
          break;
        case '\n':
          out = put(out, "\\n");
          break;
        case '\r':
          out = put(out, "\\r");
          break;
        case '\t':
          out = put(out, "\\t");
          break;
        default:
          // The other C0 controls, DEL and < > &.
          out = writeUnicodeEscape(out, b);
      }
      continue;
    }
    start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) {
      out = put(out, "\xEF\xBF\xBD");
    } else if ((r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029) {
      // C1 controls would reach a terminal as commands (U+009B is a one-byte CSI); the two
      // separators end lines in JavaScript.
      out = writeUnicodeEscape(out, static_cast<unsigned>(r));
    } else {
      out = put(out, s.substr(start, i - start));
    }
  }
  *out++ = '"';
  return out;
}

char* WriteJsonDouble(char* out, double v) {
  if (!std::isfinite(v)) {
    // JSON has no text for these; the records never hold them, so write a neutral zero.
    *out++ = '0';
    return out;
  }
  double a = std::fabs(v);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto [end, ec] =
      std::to_chars(out, out + kMaxJsonNumberBytes, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  if (exponent) {
    // "1e-07" becomes "1e-7", as Go writes it.
    if (end - out >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
      end[-2] = end[-1];
      --end;
    }
  }
  return end;
}

char* WriteJsonInt(char* out, int64_t v) {
  return std::to_chars(out, out + kMaxJsonNumberBytes, v).ptr;
}

void AppendJsonString(std::string& out, std::string_view s) {
  appendWritten(out, JsonStringBound(s.size()), [&](char* at) { return WriteJsonString(at, s); });
}

void AppendJsonDouble(std::string& out, double v) {
  appendWritten(out, kMaxJsonNumberBytes, [&](char* at) { return WriteJsonDouble(at, v); });
}

}  // namespace quarn::base
