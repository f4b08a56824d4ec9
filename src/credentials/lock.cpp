/*
 * Takes an exclusive advisory lock on a lock file: Acquire opens or creates the file and waits as
 * long as needed, and the returned object unlocks and closes it when destroyed.
 */
#include "credentials/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/sys_error.hpp"

namespace quarn::credentials {

output::Status flockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    // A signal can interrupt the wait; only then is the call repeated.
    if (errno != EINTR) return Fail(base::SysError("flock", "lock file", errno));
  }
  return {};
}

output::Status flockUnlock(int fd) {
  if (::flock(fd, LOCK_UN) != 0) return Fail(base::SysError("flock", "lock file", errno));
  return {};
}

output::Result<FileLock> FileLock::Acquire(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Fail(output::Wrapf(base::SysError("open", lockPath, errno), "open lock file"));
  }
  if (auto locked = flockExclusive(fd); !locked) {
    ::close(fd);
    return Fail(output::Wrapf(locked.error(), "acquire lock"));
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  // A negative descriptor means nothing is held.
  if (fd_ < 0) return;
  (void)flockUnlock(fd_);
  ::close(fd_);
}

}  // namespace quarn::credentials
