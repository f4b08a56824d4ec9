/*
 * Checks by character and by simple splitting whether a URL or a name is a plain token; nothing is
 * decoded or changed.
 */
#include "config/plain_values.hpp"

#include "base/strings.hpp"
#include "base/url.hpp"

namespace quarn::config {

bool IsPlainURL(std::string_view url) {
  for (unsigned char c : url) {
    // The unsigned type matters: bytes of non-ASCII characters compare as 0x80 and up and are
    // refused.
    if (c <= 0x20 || c >= 0x7f) return false;
    if (c == '"' || c == '\'' || c == '`' || c == '<' || c == '>') return false;
  }
  std::string lower = base::AsciiLower(url);
  std::string_view rest = lower;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = base::Unbracketed(host.substr(0, close + 1));
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !host.empty();
}

bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace quarn::config
