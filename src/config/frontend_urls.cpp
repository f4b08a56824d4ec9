/*
 * Remembers frontend URLs in one JSON list in the state directory, with the configuration file's
 * path and the server together as the key. A lookup reads and parses the list, then returns the
 * first entry that has this key and also passes IsPlainURL; a failure on the way counts as nothing
 * kept. Storing does its parsing, replacing and encoding inside the state file's Update callback,
 * and there a failure is returned to the caller.
 */
#include "config/frontend_urls.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/json_decode.hpp"
#include "base/json_record.hpp"
#include "config/plain_values.hpp"
#include "fsutil/state_dir.hpp"
#include "fsutil/state_file.hpp"

namespace quarn::config {

namespace {

struct KeptURL {
  std::string Config;  // the absolute path of the .quarn.yml
  std::string Server;
  std::string FrontendURL;
};
constexpr auto jsonFields(std::type_identity<KeptURL>) {
  return std::make_tuple(base::Field("config", &KeptURL::Config),
                         base::Field("server", &KeptURL::Server),
                         base::Field("frontend_url", &KeptURL::FrontendURL));
}

struct KeptURLs {
  std::vector<KeptURL> FrontendURLs;
};
constexpr auto jsonFields(std::type_identity<KeptURLs>) {
  return std::make_tuple(base::Field("frontend_urls", &KeptURLs::FrontendURLs));
}

output::Result<std::string> statePath() {
  QUARN_TRY(auto dir, fsutil::StateDir());
  return dir + "/frontend_urls.json";
}

// The file's entries; a missing file holds none.
output::Result<KeptURLs> parse(const std::string& path, const std::optional<std::string>& text) {
  KeptURLs kept;
  if (!text) return kept;
  // An error, not an empty list: KeepFrontendURL would otherwise write its one entry over content
  // it could not read.
  if (auto decoded = base::DecodeJson(*text, kept); !decoded) {
    return Fail(output::Errorf("parse {}: the file is not what quarn writes", path));
  }
  return kept;
}

// The absolute path of the file cfg was loaded from.
std::string configPath(const Config& cfg) {
  std::error_code ec;
  // Makes the key independent of the working directory: "sub/../.quarn.yml" loaded from /repo
  // becomes "/repo/.quarn.yml". The ".." is removed by text alone, so links are not resolved.
  auto absolute = std::filesystem::absolute(cfg.Path(), ec);
  return ec ? cfg.Path() : absolute.lexically_normal().string();
}

bool keptFor(const KeptURL& k, const std::string& path, const Config& cfg) {
  return k.Config == path && k.Server == cfg.Server;
}

}  // namespace

std::optional<std::string> KeptFrontendURL(const Config& cfg) {
  if (cfg.Path().empty()) return std::nullopt;
  auto path = statePath();
  if (!path) return std::nullopt;
  auto text = fsutil::StateFile(*path).Read();
  if (!text) return std::nullopt;
  auto kept = parse(*path, *text);
  if (!kept) return std::nullopt;
  const std::string config = configPath(cfg);
  for (const auto& k : kept->FrontendURLs) {
    // The file is quarn's own, but its value reaches the prompt: the same rule as the server's.
    if (keptFor(k, config, cfg) && IsPlainURL(k.FrontendURL)) return k.FrontendURL;
  }
  return std::nullopt;
}

output::Status KeepFrontendURL(const Config& cfg, const std::string& url) {
  if (cfg.Path().empty()) return Fail(output::Errorf("keep frontend_url: no .quarn.yml path"));
  QUARN_TRY(auto path, statePath());
  const std::string config = configPath(cfg);
  return fsutil::StateFile(path).Update(
      [&](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        QUARN_TRY(auto kept, parse(path, text));
        // Erasing all matches before appending leaves one entry for the key, even if the file held
        // duplicates. The URL is stored as given, since the plain check happens on lookup.
        std::erase_if(kept.FrontendURLs, [&](const KeptURL& k) { return keptFor(k, config, cfg); });
        kept.FrontendURLs.push_back({config, cfg.Server, url});
        return base::EncodeJson(kept) + "\n";
      });
}

}  // namespace quarn::config
