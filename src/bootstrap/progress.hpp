// The arrow lines through which every onboarding step reports what it did.
#pragma once

#include <fmt/format.h>

#include <ostream>
#include <utility>

namespace quarn::bootstrap {

// Writes "  → " and the formatted text as one line; does nothing without a writer.
template <class... Args>
void progress(std::ostream* w, fmt::format_string<Args...> format, Args&&... args) {
  if (w == nullptr) return;
  *w << "  \u2192 " << fmt::format(format, std::forward<Args>(args)...) << '\n';
  w->flush();
}

}  // namespace quarn::bootstrap
