// Duration text as people write it in .quarn.yml and read it in messages: "30s", "1m30s",
// "1h0m0s", "500ms", "1.5µs".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::base {

using Duration = std::chrono::nanoseconds;

// An optional sign, then one or more decimal numbers, each with an optional fraction and a
// unit out of ns, us (or µs), ms, s, m, h. "0" alone is zero; any other bare number fails.
output::Result<Duration> ParseDuration(std::string_view text);

// Canonical text: largest unit first with every smaller unit down to seconds present
// (1h0m0s, 1m30s, 2.5s), under a second in ms, µs or ns with a fraction where needed.
std::string FormatDuration(Duration d);

}  // namespace quarn::base
