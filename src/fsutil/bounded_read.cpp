/*
 * Reads a whole input into memory while holding it to a byte limit. The three readers are layered:
 * the path version opens the file, the descriptor version checks type and reported size, and the
 * innermost loop counts the bytes that really arrive.
 */
#include "fsutil/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/sys_error.hpp"
#include "fsutil/fd.hpp"

namespace quarn::fsutil {

using base::SysError;

const output::Sentinel ErrNotRegular{"not a regular file"};
const output::Sentinel ErrTooLarge{"too large"};

namespace {

output::Error refused(const output::Sentinel& why, std::string_view shown) {
  return output::Wrapf(output::Error(why), fmt::format("read {}", shown));
}

}  // namespace

output::Result<std::string> ReadBounded(int fd, std::string_view shown, size_t maxBytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    // One byte past the limit is enough to know the input is too large.
    size_t room = maxBytes + 1 - out.size();
    // With maxBytes 10 and 10 bytes collected, room is 1: a read of 0 then proves the input fits,
    // and a read of 1 proves it does not.
    ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("read", shown, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) return Fail(refused(ErrTooLarge, shown));
  }
}

output::Result<std::string> ReadRegularFd(int fd, std::string_view shown, size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(SysError("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return Fail(refused(ErrNotRegular, shown));
  // This refuses an oversized file before reading it. ReadBounded still counts, because the file
  // can grow after fstat.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    return Fail(refused(ErrTooLarge, shown));
  }
  return ReadBounded(fd, shown, maxBytes);
}

output::Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, however long that takes.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return Fail(SysError("open", path, errno));
  return ReadRegularFd(fd.Get(), path, maxBytes);
}

}  // namespace quarn::fsutil
