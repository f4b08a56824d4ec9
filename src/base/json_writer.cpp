#include "base/json_writer.hpp"

#include <charconv>
#include <cmath>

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
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, end);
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

void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Runs of plain ASCII are the common case; copy them whole.
      size_t start = i;
      while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
          break;
        }
        ++i;
      }
      out.append(s.data() + start, i - start);
      if (i == s.size() || static_cast<unsigned char>(s[i]) >= 0x80) continue;
      b = static_cast<unsigned char>(s[i]);
      ++i;
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      continue;
    }
    size_t start = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - start == 1) {
      out += "\xEF\xBF\xBD";
    } else if (r == 0x2028) {
      out += "\\u2028";
    } else if (r == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.data() + start, i - start);
    }
  }
  out += '"';
}

void AppendJsonDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    // JSON has no text for these; the records never hold them, so write a neutral zero.
    out += '0';
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  if (exponent) {
    // "1e-07" becomes "1e-7", as Go writes it.
    size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      out.append(text.substr(0, n - 2));
      out += text[n - 1];
      return;
    }
  }
  out.append(text);
}

}  // namespace quarn::base
