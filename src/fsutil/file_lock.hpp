// The advisory lock that writers of a shared state file serialise on. The lock lives on a
// separate file beside the data, because the data file itself is replaced by rename and a
// lock on a replaced file would guard nothing.
#pragma once

#include <string>

#include "fsutil/fd.hpp"
#include "output/error.hpp"

namespace quarn::fsutil {

// An exclusive lock held on a lock file until the object is destroyed. The lock file is
// created with permission bits 0600 when missing and never removed.
class FileLock {
 public:
  // Opens (or creates) the lock file and waits, without time limit, for the lock. Errors read
  // "open lock file: ..." and "acquire lock: ...".
  static output::Result<FileLock> Acquire(const std::string& lockPath);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace quarn::fsutil
