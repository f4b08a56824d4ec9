// The arrow lines through which every onboarding step reports what it did.
#pragma once

#include <fmt/format.h>

#include <ostream>
#include <utility>

#include "base/strings.hpp"

namespace quarn::bootstrap {

// Writes "  → " and the formatted text as one line; does nothing without a writer. The
// values are often the server's text, so the line goes through the terminal sanitiser.
template <class... Args>
void progress(std::ostream* w, fmt::format_string<Args...> format, Args&&... args) {
  if (w == nullptr) return;
  *w << "  \u2192 " << base::TerminalSafe(fmt::format(format, std::forward<Args>(args)...)) << '\n';
  w->flush();
}

}  // namespace quarn::bootstrap
