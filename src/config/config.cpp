#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/strings.hpp"
#include "config/codec.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/path.hpp"
#include "fsutil/sys_error.hpp"

namespace quarn::config {

const output::Sentinel ErrNotFound{".quarn.yml not found in any parent directory"};

namespace {

// The whole file, with the errno of the failing call.
output::Result<std::string> readWhole(const std::string& path, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return Fail(fsutil::SysError("open", path, err));
  }
  std::string data;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      return Fail(fsutil::SysError("read", path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Where a save to `path` lands: a symbolic link is written through to the file it names, so
// a linked configuration stays linked.
std::string writeTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

}  // namespace

output::Result<std::string> Find(const std::string& start) {
  std::string dir;
  if (start.empty()) {
    auto wd = fsutil::Getwd();
    if (!wd) return Fail(wd.error());
    dir = *wd;
  } else {
    dir = fsutil::Clean(start);
  }
  for (;;) {
    std::string candidate = fsutil::Join(dir, kFileName);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
    std::string parent = fsutil::Dir(dir);
    if (parent == dir) return Fail(output::Error(ErrNotFound));
    dir = std::move(parent);
  }
}

output::Result<Config> Load(const std::string& path) {
  int err = 0;
  auto data = readWhole(path, err);
  if (!data) {
    if (err == ENOENT) {
      return Fail(output::Wrap(Code::NotConfigured, data.error(), "no .quarn.yml at {}", path));
    }
    return Fail(output::Wrapf(data.error(), "read " + path));
  }
  auto cfg = Decode(*data);
  if (!cfg) {
    return Fail(output::Wrap(Code::ValidationError, cfg.error(), "parse {}: {}", path,
                             cfg.error().message()));
  }
  cfg->path_ = path;
  return cfg;
}

output::Status Config::Save() {
  if (path_.empty()) return Fail(output::Errorf("save .quarn.yml: no path to save to"));
  // A linked file is written at its target, as SaveAs does; the handle itself never writes
  // through a link.
  std::string target = writeTarget(path_);
  auto root = fsutil::RootDir::Open(fsutil::Dir(target));
  if (!root) return Fail(root.error());
  std::string kept = path_;
  auto saved = SaveInRoot(*root, fsutil::Base(target));
  path_ = std::move(kept);
  return saved;
}

output::Status Config::SaveAs(const std::string& path) {
  path_ = path;
  std::string data = Encode(*this);
  if (auto made = fsutil::MkdirAll(fsutil::Dir(path), 0755); !made) return made;
  std::string target = writeTarget(path);
  mode_t perm = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) perm = st.st_mode & 07777;
  return fsutil::WriteFileAtomic(target, data, perm);
}

output::Status Config::SaveInRoot(fsutil::RootDir& root, const std::string& rel) {
  std::string data = Encode(*this);
  if (auto made = root.MkdirAll(fsutil::Dir(rel), 0755); !made) return made;
  if (auto wrote = root.WriteFile(rel, data, 0644); !wrote) return wrote;
  path_ = fsutil::Join(root.Name(), rel);
  return {};
}

std::string Config::FormatTaskID(int64_t index) const {
  if (!ProjectIdentifier.empty()) return fmt::format("{}-{}", ProjectIdentifier, index);
  return fmt::format("#{}", index);
}

std::string Config::TaskURL(int64_t id) const {
  std::string_view base = FrontendURL.empty() ? Server : FrontendURL;
  base = base::TrimRight(base, "/");
  return fmt::format("{}/tasks/{}", base, id);
}

}  // namespace quarn::config
