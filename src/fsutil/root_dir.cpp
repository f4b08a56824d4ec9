/*
 * Opens, reads, writes and creates files relative to one held directory descriptor, refusing paths
 * that lead out of it. Lookups go through openBeneath, which asks the kernel's openat2 first and
 * turns to walkBeneath when that call is missing or the handle was opened with Resolver::Walk. The
 * public operations then work on the descriptor it returns, or on single names inside it, so no
 * multi-element path is handed to the kernel unconfined. Whether openat2 exists is remembered in
 * one atomic shared by the whole process.
 */
#include "fsutil/root_dir.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/sys_error.hpp"
#include "fsutil/bounded_read.hpp"
#include "fsutil/fd_io.hpp"

namespace quarn::fsutil {

using base::ErrNotExist;
using base::SysError;

const output::Sentinel ErrOutsideRoot{"path escapes from the root directory"};

namespace {

// Symbolic links followed in one lookup before it fails, as the kernel counts them.
constexpr int kMaxLinks = 40;

// Whether openat2 is known to work (1), known to be missing (0), or not tried yet (-1).
std::atomic<int> kernelResolve{-1};

output::Error outside(std::string_view op, std::string_view rel) {
  return output::Wrapf(output::Error(ErrOutsideRoot), fmt::format("{} {}", op, rel));
}

// Drops empty elements, so "a//b/" gives "a" and "b", but keeps "." and "..". What ".." means
// depends on the directories really walked, so it cannot be folded as text here.
std::deque<std::string> splitPath(std::string_view path) {
  std::deque<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

// O_PATH is enough for a descriptor that only anchors later lookups. The root path itself is
// resolved in the ordinary way, links included; confinement starts below it.
output::Result<RootDir> RootDir::Open(const std::string& path, Resolver resolver) {
  Fd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Fail(SysError("open", path, errno));
  return RootDir(std::move(fd), path, resolver == Resolver::Walk);
}

void RootDir::Close() { fd_.Reset(); }

output::Result<Fd> RootDir::openBeneath(std::string_view op, std::string_view rel, int flags,
                                        bool followFinal, std::string_view shown) const {
  if (shown.empty()) shown = rel;
  if (!fd_) return Fail(SysError(op, shown, EBADF));
  if (!walk_ && kernelResolve.load() != 0) {
    // The kernel rejects an empty path, so "." stands for the root.
    std::string path = rel.empty() ? std::string(".") : std::string(rel);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | (followFinal ? 0 : O_NOFOLLOW));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, fd_.Get(), path.c_str(), &how, sizeof how);
      if (fd >= 0) {
        kernelResolve.store(1);
        return Fd(static_cast<int>(fd));
      }
      int err = errno;
      // EAGAIN: a rename elsewhere raced with the lookup; the kernel asks for a retry.
      if ((err == EINTR || err == EAGAIN) && attempt < 100) continue;
      // ENOSYS means the kernel has no openat2. Storing 0 sends later lookups in this process
      // straight to the walk.
      if (err == ENOSYS) {
        kernelResolve.store(0);
        break;
      }
      // EXDEV is how a resolve-beneath lookup reports a path that would leave the root.
      if (err == EXDEV) return Fail(outside(op, shown));
      return Fail(SysError(op, shown, err));
    }
  }
  return walkBeneath(op, rel, flags, followFinal, shown);
}

// The lookup without the kernel's help: every element is examined without following it,
// directories are opened with O_NOFOLLOW, and symbolic links are expanded here by the same
// rules as the kernel's resolve-beneath lookup (relative targets only, never above the root).
output::Result<Fd> RootDir::walkBeneath(std::string_view op, std::string_view rel, int flags,
                                        bool followFinal, std::string_view shown) const {
  if (!rel.empty() && rel.front() == '/') return Fail(outside(op, shown));
  std::deque<std::string> todo = splitPath(rel);
  // The open directories from the root down to the current one; empty means the root itself. ".."
  // pops the last entry instead of asking the kernel for a parent, so the walk cannot climb past
  // the root even if directories are moved meanwhile.
  std::vector<Fd> walked;
  int links = 0;
  auto current = [&] { return walked.empty() ? fd_.Get() : walked.back().Get(); };

  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (walked.empty()) return Fail(outside(op, shown));
      walked.pop_back();
      continue;
    }
    const bool last = todo.empty();
    struct stat st {};
    if (::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Fail(SysError(op, shown, errno));
    }
    // With followFinal false a final link drops through to the openat below. With O_PATH that
    // yields a descriptor for the link itself, which is what Lstat needs.
    if (S_ISLNK(st.st_mode) && (!last || followFinal)) {
      // The count covers the whole lookup, so a link that points to itself ends with ELOOP on the
      // 41st expansion.
      if (++links > kMaxLinks) return Fail(SysError(op, shown, ELOOP));
      // readlinkat cuts a long target without saying so, and the spare byte reveals it. For a
      // reported size of 5 the buffer holds 6: a result of 5 is complete, while 6 means the target
      // may have been cut and is refused.
      std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
      ssize_t n = ::readlinkat(current(), name.c_str(), target.data(), target.size());
      if (n < 0) return Fail(SysError(op, shown, errno));
      if (static_cast<size_t>(n) >= target.size()) return Fail(SysError(op, shown, ENAMETOOLONG));
      target.resize(static_cast<size_t>(n));
      if (target.empty()) return Fail(SysError(op, shown, ENOENT));
      if (target.front() == '/') return Fail(outside(op, shown));
      std::deque<std::string> expanded = splitPath(target);
      // The target's elements go ahead of those still to come, and the current directory stays the
      // one holding the link. With "z" left over, a link to "x/y" continues as "x", "y", "z".
      todo.insert(todo.begin(), expanded.begin(), expanded.end());
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return Fail(SysError(op, shown, ENOTDIR));
      Fd dir(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!dir) return Fail(SysError(op, shown, errno));
      walked.push_back(std::move(dir));
      continue;
    }
    // O_NOFOLLOW also guards against the element turning into a link since it was examined.
    Fd fd(::openat(current(), name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return Fail(SysError(op, shown, errno));
    return fd;
  }
  // The path ended on a directory already reached ("", ".", "a/..").
  Fd fd(::openat(current(), ".", flags | O_CLOEXEC));
  if (!fd) return Fail(SysError(op, shown, errno));
  return fd;
}

// Goes down one prefix at a time, with parent trailing as the last prefix known to be a directory.
// For "a/b/c" where only "a" exists, "b" is made inside "a", then "c" inside "a/b".
output::Status RootDir::MkdirAll(std::string_view rel, mode_t mode) {
  if (!rel.empty() && rel.front() == '/') return Fail(outside("mkdir", rel));
  std::string parent = ".";
  std::string prefix;
  for (const std::string& name : splitPath(rel)) {
    prefix = prefix.empty() ? name : prefix + "/" + name;
    auto dir = openBeneath("mkdir", prefix, O_PATH | O_DIRECTORY, true);
    if (dir) {
      parent = prefix;
      continue;
    }
    if (!dir.error().Is(ErrNotExist) || name == "." || name == "..")
      return Fail(std::move(dir.error()));
    QUARN_TRY(auto pfd, openBeneath("mkdir", parent, O_PATH | O_DIRECTORY, true));
    if (::mkdirat(pfd.Get(), name.c_str(), mode) != 0) {
      int err = errno;
      // Another writer may have made it meanwhile; anything else there is a failure.
      if (err != EEXIST) return Fail(SysError("mkdir", prefix, err));
      // Opening it again confirms that the existing entry is a directory beneath the root. A plain
      // file or a dangling link under that name fails here.
      QUARN_TRY_STATUS(openBeneath("mkdir", prefix, O_PATH | O_DIRECTORY, true));
    }
    parent = prefix;
  }
  return {};
}

output::Status RootDir::WriteFile(std::string_view rel, std::string_view data, mode_t perm) {
  size_t slash = rel.find_last_of('/');
  std::string_view parentRel = slash == std::string_view::npos ? "." : rel.substr(0, slash + 1);
  std::string base(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  if (!rel.empty() && rel.front() == '/') return Fail(outside("write", rel));
  if (base.empty() || base == "." || base == "..") return Fail(SysError("write", rel, EISDIR));

  // The later steps use bare names relative to this descriptor, so the temporary file and the
  // target share one directory even if a parent is renamed during the write.
  QUARN_TRY(auto dir, openBeneath("write", parentRel, O_RDONLY | O_DIRECTORY, true, rel));
  const int dfd = dir.Get();

  mode_t mode = perm;
  struct stat st {};
  bool existed = false;
  if (::fstatat(dfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return Fail(output::Errorf("write {}: refusing to replace a symbolic link", rel));
    }
    if (S_ISDIR(st.st_mode)) return Fail(SysError("write", rel, EISDIR));
    if (!S_ISREG(st.st_mode)) return Fail(output::Errorf("write {}: not a regular file", rel));
    mode = st.st_mode & 07777;
    existed = true;
  } else if (errno != ENOENT) {
    return Fail(SysError("write", rel, errno));
  }

  std::string tmp;
  Fd fd;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = detail::TempName();
    fd.Reset(
        ::openat(dfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Only a name collision is worth another draw; other errors end the loop and are reported
    // below.
    if (fd || errno != EEXIST) break;
  }
  if (!fd) return Fail(SysError("write", rel, errno));

  // From here on the temporary file goes away on every failure; the target stays as it was.
  auto fail = [&](int err) -> output::Status {
    // After a successful Close this does nothing, since the Fd is already empty. The error was
    // passed in by value, so the cleanup calls cannot overwrite it through errno.
    fd.Reset();
    ::unlinkat(dfd, tmp.c_str(), 0);
    return Fail(SysError("write", rel, err));
  };
  // The file was created with 0600; fchmod sets the final bits, which the umask does not affect.
  if (::fchmod(fd.Get(), mode) != 0) return fail(errno);
  // The replacement keeps the old file's owner where the process may set it.
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
  }
  if (int err = detail::WriteAll(fd.Get(), data); err != 0) return fail(err);
  // The flush must come before the rename, or a crash could leave the target's name on a file
  // whose data never reached the disk.
  if (::fsync(fd.Get()) != 0) return fail(errno);
  if (int err = fd.Close(); err != 0) return fail(err);
  if (::renameat(dfd, tmp.c_str(), dfd, base.c_str()) != 0) return fail(errno);
  return {};
}

output::Result<std::string> RootDir::ReadFile(std::string_view rel) const {
  QUARN_TRY(auto fd, openBeneath("open", rel, O_RDONLY, true));
  std::string data;
  if (int err = detail::ReadAll(fd.Get(), data); err != 0) return Fail(SysError("read", rel, err));
  return data;
}

output::Result<std::string> RootDir::ReadFile(std::string_view rel, size_t maxBytes) const {
  // O_NONBLOCK is what ReadRegularFd expects of its callers: the open returns at once on a FIFO,
  // and the type check then refuses it.
  QUARN_TRY(auto fd, openBeneath("open", rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, true));
  return ReadRegularFd(fd.Get(), rel, maxBytes);
}

output::Result<struct stat> RootDir::Stat(std::string_view rel) const {
  // O_PATH needs no read permission on the file itself, so the status of an unreadable file is
  // still available.
  QUARN_TRY(auto fd, openBeneath("stat", rel, O_PATH, true));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Fail(SysError("stat", rel, errno));
  return st;
}

output::Result<struct stat> RootDir::Lstat(std::string_view rel) const {
  QUARN_TRY(auto fd, openBeneath("lstat", rel, O_PATH, false));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Fail(SysError("lstat", rel, errno));
  return st;
}

}  // namespace quarn::fsutil
