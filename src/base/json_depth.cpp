#include "base/json_depth.hpp"

#include <cstring>

namespace quarn::base {

output::Error JsonTooDeep(int maxDepth) {
  return output::Errorf("invalid JSON: nested deeper than {} levels", maxDepth);
}

output::Status CheckJsonDepth(std::string_view text, int maxDepth) {
  const char* p = text.data();
  const char* end = p + text.size();
  int depth = 0;
  while (p < end) {
    char c = *p++;
    switch (c) {
      case '[':
      case '{':
        if (++depth > maxDepth) return output::Fail(JsonTooDeep(maxDepth));
        break;
      case ']':
      case '}':
        // A stray closer is the parser's to report; it never lowers the count below zero.
        if (depth > 0) --depth;
        break;
      case '"':
        // Skip the string: brackets inside it are text. An escape hides the next byte.
        for (;;) {
          const char* q =
              static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
          if (q == nullptr) return {};
          size_t backslashes = 0;
          for (const char* b = q; b > p && b[-1] == '\\'; --b) ++backslashes;
          p = q + 1;
          if (backslashes % 2 == 0) break;
        }
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace quarn::base
