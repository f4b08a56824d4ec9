#include "fsutil/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include "base/sys_error.hpp"

namespace quarn::fsutil {

output::Result<FileLock> FileLock::Acquire(const std::string& lockPath) {
  Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Fail(output::Wrapf(base::SysError("open", lockPath, errno), "open lock file"));
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return Fail(output::Wrapf(base::SysError("flock", "lock file", errno), "acquire lock"));
    }
  }
  return FileLock(std::move(fd));
}

FileLock::~FileLock() {
  // Closing the descriptor would release the lock too; unlocking first says so.
  if (fd_) ::flock(fd_.Get(), LOCK_UN);
}

}  // namespace quarn::fsutil
