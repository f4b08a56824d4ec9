#include "base/json_depth.hpp"

#include <cstring>

namespace quarn::base {

output::Error JsonTooDeep(int maxDepth) {
  return output::Errorf("invalid JSON: nested deeper than {} levels", maxDepth);
}

const output::Sentinel ErrTooManyElements{"the answer holds more than 100000 elements"};

output::Error JsonTooManyElements(size_t maxElements) {
  if (maxElements == kMaxJsonElements) return output::Error(ErrTooManyElements);
  return output::Errorf("the answer holds more than {} elements", maxElements);
}

namespace {

// One pass over the text: the depth of its brackets and, when counted, the values inside
// them. A value is counted where it starts: after a comma, or as the first thing after an
// opening bracket.
output::Status scan(std::string_view text, int maxDepth, size_t* elements, size_t maxElements) {
  const char* p = text.data();
  const char* end = p + text.size();
  int depth = 0;
  bool opened = false;  // an opening bracket was the last thing outside blanks
  while (p < end) {
    char c = *p++;
    if (elements != nullptr && opened && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      opened = false;
      if (c != ']' && c != '}' && ++*elements > maxElements) {
        return output::Fail(JsonTooManyElements(maxElements));
      }
    }
    switch (c) {
      case '[':
      case '{':
        if (++depth > maxDepth) return output::Fail(JsonTooDeep(maxDepth));
        opened = true;
        break;
      case ']':
      case '}':
        // A stray closer is the parser's to report; it never lowers the count below zero.
        if (depth > 0) --depth;
        break;
      case ',':
        if (elements != nullptr && ++*elements > maxElements) {
          return output::Fail(JsonTooManyElements(maxElements));
        }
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

}  // namespace

output::Status CheckJsonDepth(std::string_view text, int maxDepth) {
  return scan(text, maxDepth, nullptr, 0);
}

output::Status CheckJsonBounds(std::string_view text, size_t maxElements, int maxDepth) {
  size_t elements = 0;
  return scan(text, maxDepth, &elements, maxElements);
}

}  // namespace quarn::base
