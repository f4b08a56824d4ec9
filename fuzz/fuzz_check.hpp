// What a fuzz target does when an invariant fails: say which, show the values, and abort so
// that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quarn::fuzz {

[[noreturn]] inline void violated(const char* what, std::string_view a = {},
                                  std::string_view b = {}) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  if (!a.empty()) std::fprintf(stderr, "  first:  %.*s\n", static_cast<int>(a.size()), a.data());
  if (!b.empty()) std::fprintf(stderr, "  second: %.*s\n", static_cast<int>(b.size()), b.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view a = {}, std::string_view b = {}) {
  if (!ok) violated(what, a, b);
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quarn::fuzz
