#include "bootstrap/progress.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quarn::bootstrap {
namespace {

// Given a server version that holds an escape sequence retitling the terminal and clearing
// the screen, the progress line should show it without a single control byte.
TEST(ProgressTest, ServerTextReachesTheTerminalWithoutControls) {
  std::ostringstream out;
  progress(&out, "Connected to Kolvano {} at {}", "v1\x1b]0;pwned\x07\x1b[2J\xC2\x9B", "http://k");
  EXPECT_EQ(out.str(),
            "  \u2192 Connected to Kolvano v1\uFFFD]0;pwned\uFFFD\uFFFD[2J\uFFFD at http://k\n");
}

}  // namespace
}  // namespace quarn::bootstrap
