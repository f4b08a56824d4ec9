// The small files quarn keeps for itself (the trust file, the credentials file): owner-only,
// replaced whole, their writers serialised.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::fsutil {

// A state file at a path. Reads take no lock: the file is only ever replaced whole, by
// rename, so a reader sees one complete version. Writers serialise on an exclusive lock of
// "<path>.lock" around their read-modify-write, so concurrent updates all survive. The file
// and its lock file are 0600, missing directories are made 0700, and a failed write leaves
// the old file as it was.
class StateFile {
 public:
  explicit StateFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The whole file; nullopt when there is none. Errors read "open <path>: ..." and
  // "read <path>: ...".
  output::Result<std::optional<std::string>> Read() const;

  // Turns the file's text (nullopt when there is none) into its new text, or into nullopt to
  // leave the file as it is.
  using Edit =
      std::function<output::Result<std::optional<std::string>>(const std::optional<std::string>&)>;

  // One read-modify-write under the writers' lock: the file is read under the lock, edited,
  // and replaced atomically with the new text. An edit that fails leaves the file alone and
  // its error is returned.
  output::Status Update(const Edit& edit) const;

  // Whether an update could succeed without making one: the directory is made, the lock
  // taken, the file read and handed to check, and the directory must be writable.
  output::Status CheckWritable(
      const std::function<output::Status(const std::optional<std::string>&)>& check) const;

 private:
  std::string path_;
};

}  // namespace quarn::fsutil
