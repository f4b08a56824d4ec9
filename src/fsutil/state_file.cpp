#include "fsutil/state_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/sys_error.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/fd.hpp"
#include "fsutil/fd_io.hpp"
#include "fsutil/file_lock.hpp"
#include "fsutil/path.hpp"

namespace quarn::fsutil {
namespace {

// Only the user may read a state file: it can hold a token.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

// The directory made and the writers' lock taken: the start of every write.
output::Result<FileLock> lockForWrite(const std::string& path) {
  QUARN_TRY_STATUS(MkdirAll(Dir(path), kDirMode));
  return FileLock::Acquire(path + ".lock");
}

}  // namespace

output::Result<std::optional<std::string>> StateFile::Read() const {
  Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    return Fail(base::SysError("open", path_, errno));
  }
  std::string text;
  if (int err = detail::ReadAll(fd.Get(), text); err != 0) {
    return Fail(base::SysError("read", path_, err));
  }
  return text;
}

output::Status StateFile::Update(const Edit& edit) const {
  QUARN_TRY(auto lock, lockForWrite(path_));  // held until this returns
  QUARN_TRY(auto text, Read());
  QUARN_TRY(auto edited, edit(text));
  if (!edited) return {};
  return WriteFileAtomic(path_, *edited, kFileMode);
}

output::Status StateFile::CheckWritable(
    const std::function<output::Status(const std::optional<std::string>&)>& check) const {
  QUARN_TRY(auto lock, lockForWrite(path_));  // held until this returns
  QUARN_TRY(auto text, Read());
  if (auto checked = check(text); !checked) return checked;
  std::string dir = Dir(path_);
  if (::access(dir.c_str(), W_OK) != 0) return Fail(base::SysError("write", dir, errno));
  return {};
}

}  // namespace quarn::fsutil
