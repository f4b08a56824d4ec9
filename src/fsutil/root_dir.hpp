// A directory handle through which every relative path stays beneath that directory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "fsutil/fd.hpp"
#include "output/error.hpp"

namespace quarn::fsutil {

// The cause of every refusal of a path that would leave the root: an absolute path, ".."
// above the root, or a symbolic link whose target lies outside (or is absolute).
extern const output::Sentinel ErrOutsideRoot;  // "path escapes from the root directory"

// An open directory that confines every operation made through it to the tree beneath it.
// Relative paths are resolved strictly inside: ".." may move up only as far as the root, and
// symbolic links are followed only while they stay inside (a relative target that resolves
// beneath the root); absolute link targets and links that climb out are refused. The kernel's
// resolve-beneath lookup (openat2) does this where it exists; elsewhere the handle walks the
// path one element at a time, opening each directory with O_NOFOLLOW and resolving links
// itself by the same rules.
//
// Writes never go through a symbolic link: WriteFile refuses a final element that is one.
// Errors are plain, "<op> <rel>: <reason>", with base::ErrNotExist (base/sys_error.hpp) as cause
// when an element is missing and ErrOutsideRoot when the path would leave the root.
class RootDir {
 public:
  // How paths are resolved. Auto uses the kernel's lookup when available; Walk always walks
  // element by element (the fallback, selectable so both can be tested on one machine).
  enum class Resolver { Auto, Walk };

  static output::Result<RootDir> Open(const std::string& path, Resolver resolver = Resolver::Auto);

  RootDir(RootDir&&) noexcept = default;
  RootDir& operator=(RootDir&&) noexcept = default;

  // The directory path the handle was opened on, as given.
  const std::string& Name() const { return name_; }

  // Creates `rel` and every missing parent beneath the root with `mode`; existing directories
  // are left alone. An empty or "." rel names the root itself.
  output::Status MkdirAll(std::string_view rel, mode_t mode);

  // Replaces the whole content of the file `rel` atomically: the data goes to a temporary
  // file in the same directory, is flushed to stable storage and renamed onto `rel`. A new
  // file gets `perm`; an existing regular file keeps its permission bits. The parent
  // directory must exist. On failure the old file is left as it was.
  output::Status WriteFile(std::string_view rel, std::string_view data, mode_t perm);

  // The whole content of the file `rel`, following a final symbolic link inside the root.
  output::Result<std::string> ReadFile(std::string_view rel) const;
  // The same for a file that must be a regular file of at most maxBytes (bounded_read.hpp):
  // opening never waits on a FIFO, and nothing past the limit is read.
  output::Result<std::string> ReadFile(std::string_view rel, size_t maxBytes) const;

  // The status of `rel`, following a final symbolic link inside the root.
  output::Result<struct stat> Stat(std::string_view rel) const;
  // The status of `rel` itself: a final symbolic link is not followed, so a dangling link
  // exists here.
  output::Result<struct stat> Lstat(std::string_view rel) const;

  // Closes the handle; later operations fail.
  void Close();

 private:
  RootDir(Fd fd, std::string name, bool walk)
      : fd_(std::move(fd)), name_(std::move(name)), walk_(walk) {}

  // An open descriptor for `rel` beneath the root, opened with `flags` (O_CLOEXEC added).
  // With followFinal false a final symbolic link is not followed (O_NOFOLLOW semantics).
  // Errors read "<op> <shown>: <reason>"; `shown` defaults to rel.
  output::Result<Fd> openBeneath(std::string_view op, std::string_view rel, int flags,
                                 bool followFinal, std::string_view shown = {}) const;
  output::Result<Fd> walkBeneath(std::string_view op, std::string_view rel, int flags,
                                 bool followFinal, std::string_view shown) const;

  Fd fd_;
  std::string name_;
  bool walk_ = false;
};

}  // namespace quarn::fsutil
