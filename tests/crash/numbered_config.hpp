// The n-th .quarn.yml the crash-safety test's writer saves: every field derives from n, so a
// file that mixed two saves, or lost its end, cannot pass for one of them.
#pragma once

#include <optional>
#include <string>

#include "config/config.hpp"

namespace quarn::testsupport {

inline config::Config ConfigNumber(long n) {
  config::Config cfg;
  cfg.Server = "https://kolvano-" + std::to_string(n) + ".example.com";
  cfg.ProjectID = n + 1;
  cfg.ProjectIdentifier = "P" + std::to_string(n);
  cfg.ViewID = n + 1001;
  cfg.Buckets = {n + 2001, n + 2002, n + 2003, n + 2004, n + 2005};
  cfg.Bot = {"bot-" + std::to_string(n) + std::string(200, 'x'), n + 3001};
  cfg.FrontendURL = "https://app-" + std::to_string(n) + ".example.com";
  return cfg;
}

// The n whose ConfigNumber equals cfg (path aside), if any.
inline std::optional<long> NumberOfConfig(const config::Config& cfg) {
  const long n = static_cast<long>(cfg.ProjectID) - 1;
  if (n < 0) return std::nullopt;
  config::Config expected = ConfigNumber(n);
  if (cfg.Server != expected.Server || cfg.ProjectIdentifier != expected.ProjectIdentifier ||
      cfg.ViewID != expected.ViewID || !(cfg.Buckets == expected.Buckets) ||
      !(cfg.Bot == expected.Bot) || cfg.FrontendURL != expected.FrontendURL ||
      cfg.HTTPTimeout != expected.HTTPTimeout) {
    return std::nullopt;
  }
  return n;
}

}  // namespace quarn::testsupport
