#include "fsutil/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "base/sys_error.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/fd_io.hpp"
#include "fsutil/path.hpp"

namespace quarn::fsutil {

using base::SysError;
namespace {

// A temporary file of a write that was interrupted (killed, machine down) may hold a token.
// Each write removes the ones it finds in its directory once they are old enough that no
// live writer can still be filling them: a write takes milliseconds.
constexpr time_t kStaleTempSeconds = 60;

void removeStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(".atomic-") || !name.ends_with(".tmp")) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || now - st.st_mtime < kStaleTempSeconds) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

output::Status MkdirAll(const std::string& path, mode_t mode) {
  // One look decides: a directory made by another writer between two looks is no error.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(SysError("mkdir", path, ENOTDIR));
  }
  // Make the parent first; trailing slashes do not name a separate level.
  size_t end = path.find_last_not_of('/');
  if (end != std::string::npos) {
    size_t slash = path.find_last_of('/', end);
    if (slash != std::string::npos && slash > 0) {
      std::string parent = path.substr(0, slash);
      if (auto st2 = MkdirAll(parent, mode); !st2) return st2;
    }
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Another writer may have made it meanwhile.
    if (err == EEXIST && isDir(path)) return {};
    return Fail(SysError("mkdir", path, err));
  }
  return {};
}

output::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm) {
  const std::string dir = Dir(path);
  if (auto made = MkdirAll(dir, 0700); !made) return made;
  removeStaleTemps(dir);

  std::string tmp;
  Fd fd;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = detail::TempName();
    tmp = dir == "/" ? "/" + name : dir + "/" + name;
    if (path.find('/') == std::string::npos) tmp = name;
    fd.Reset(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST) break;
  }
  if (!fd) return Fail(SysError("open", tmp, errno));

  // From here on the temporary file goes away on every failure; the target stays as it was.
  auto fail = [&](const char* op, const std::string& name, int err) -> output::Status {
    fd.Reset();
    ::unlink(tmp.c_str());
    return Fail(SysError(op, name, err));
  };
  if (::fchmod(fd.Get(), perm) != 0) return fail("chmod", tmp, errno);
  if (int err = detail::WriteAll(fd.Get(), data); err != 0) return fail("write", tmp, err);
  if (::fsync(fd.Get()) != 0) return fail("sync", tmp, errno);
  if (int err = fd.Close(); err != 0) return fail("close", tmp, err);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    return fail("rename", tmp + " " + path, err);
  }
  // The new content is in place; only the final permission bits can still fail.
  if (::chmod(path.c_str(), perm) != 0) return Fail(SysError("chmod", path, errno));
  return {};
}

}  // namespace quarn::fsutil
