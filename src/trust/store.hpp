// The list of server origins this user has agreed to send credentials to, kept in
// ~/.config/quarn/trusted.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/error.hpp"

namespace quarn::trust {

class Store {
 public:
  // A store over the file at path; an empty path trusts nothing and cannot be written.
  explicit Store(std::string path) : path_(std::move(path)) {}
  // A store with no usable path for the reason given: it trusts nothing, and has and add
  // fail with the reason.
  static Store Refused(output::Error why) {
    Store store("");
    store.refusal_ = std::move(why);
    return store;
  }

  const std::string& Path() const { return path_; }

  // Whether the origin (as Origin produces it) is in the file, byte for byte.
  output::Result<bool> has(std::string_view origin) const;
  // Appends the origin unless it is already there. The file is a state file
  // (fsutil::StateFile): additions from several processes are all kept.
  output::Status add(const std::string& origin) const;

 private:
  std::string path_;
  std::optional<output::Error> refusal_;
};

// The store over trusted.json in quarn's state directory (fsutil::StateDir): without a home
// directory its path is empty; when the state directory lies inside the git work tree being
// worked in, it is refused.
Store DefaultStore();

// The origins in the trust file's text; a document that is not the expected JSON object
// fails with the reason.
output::Result<std::vector<std::string>> parseTrustFile(std::string_view text);

// The trust file's text: two-space indentation, one origin per line, no final newline.
std::string EncodeTrustFile(const std::vector<std::string>& origins);

}  // namespace quarn::trust
