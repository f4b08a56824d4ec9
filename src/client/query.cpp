/*
 * Builds form-encoded query strings: EncodeQuery walks the sorted map and passes each key and
 * value through QueryEscape, so a "&" or "=" in the data cannot be taken for a separator.
 */
#include "client/query.hpp"

namespace quarn::client {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, because a byte such as 0xC3 could be negative as a plain char and index kHex out of
  // range.
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first: "=" is 0x3D, giving "3", then "D".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string EncodeQuery(const Query& query) {
  std::string out;
  for (const auto& [key, values] : query) {
    std::string k = QueryEscape(key);
    for (const auto& value : values) {
      // Each pair adds at least "=", so a non-empty out means that a pair came before.
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(value);
    }
  }
  return out;
}

}  // namespace quarn::client
