// The credentials file: ~/.config/quarn/credentials.yml, for machines without a keyring.
#pragma once

#include <optional>
#include <string>

#include "credentials/store.hpp"
#include "fsutil/state_file.hpp"

namespace quarn::credentials {

// The entries kept in a state file (fsutil::StateFile): owner-only, replaced whole, and
// concurrent writes of different credentials all survive.
class FileBackend : public Store {
 public:
  explicit FileBackend(std::string path) : path_(std::move(path)) {}
  // A backend with no usable path for the reason given: every Get and Set fails with it.
  static FileBackend Refused(output::Error why) {
    FileBackend backend("");
    backend.refusal_ = std::move(why);
    return backend;
  }

  // The first entry whose server and account match byte for byte; ErrNotFound when there is
  // none or the path is empty.
  output::Result<std::string> Get(std::string_view server, std::string_view account) override;
  std::string Name() const override { return "file"; }
  // Replaces the token of the first matching entry in place, or appends a new entry.
  output::Status Set(std::string_view server, std::string_view account,
                     std::string_view token) override;
  // The directory can be made, the lock taken and the file, when there is one, parsed.
  output::Status CheckWritable() override;

  // The file's path; empty when no usable path exists.
  const std::string& Path() const { return path_; }

 private:
  // The file to write, or why there is none: the refusal, or no path.
  output::Result<fsutil::StateFile> writable() const;

  std::string path_;
  std::optional<output::Error> refusal_;
};

// A backend over path or, when path is empty, over credentials.yml in quarn's state
// directory (fsutil::StateDir): without a home directory the backend has no path; when the
// state directory lies inside the git work tree being worked in, it refuses every use.
FileBackend NewFileBackend(const std::string& path);

}  // namespace quarn::credentials
