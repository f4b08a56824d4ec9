#include "credentials/file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/sys_error.hpp"
#include "credentials/file_format.hpp"
#include "credentials/lock.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/state_dir.hpp"

namespace quarn::credentials {
namespace {

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The whole file, or an error with ErrNotExist in its chain when the file is missing.
output::Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(base::SysError("open", path, errno));
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Fail(base::SysError("read", path, err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The stored list; a missing file is an empty one.
output::Result<fileSchema> load(const std::string& path) {
  auto text = readFile(path);
  if (!text) {
    if (text.error().Is(base::ErrNotExist)) return fileSchema{};
    return Fail(std::move(text.error()));
  }
  auto schema = parseCredentialsFile(*text);
  if (!schema) return Fail(output::Wrapf(std::move(schema.error()), "parse " + path));
  return schema;
}

}  // namespace

FileBackend NewFileBackend(const std::string& path) {
  if (!path.empty()) return FileBackend(path);
  auto dir = fsutil::StateDir();
  if (dir) return FileBackend(*dir + "/credentials.yml");
  if (dir.error().Is(fsutil::ErrNoHome)) return FileBackend("");
  return FileBackend::Refused(std::move(dir.error()));
}

output::Result<std::string> FileBackend::Get(std::string_view server, std::string_view account) {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return Fail(output::Error(ErrNotFound));
  auto schema = load(path_);
  if (!schema) return Fail(std::move(schema.error()));
  for (const auto& entry : schema->Credentials) {
    if (entry.Server == server && entry.Account == account) return entry.Token;
  }
  return Fail(output::Error(ErrNotFound));
}

struct FileBackend::Locked {
  FileLock lock;
  fileSchema schema;
};

output::Result<FileBackend::Locked> FileBackend::lockForWrite() {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) {
    return Fail(
        output::Errorf("no credentials path: no home directory and no explicit path was given"));
  }
  if (auto made = fsutil::MkdirAll(dirOf(path_), 0700); !made) return Fail(made.error());
  auto lock = FileLock::Acquire(path_ + ".lock");
  if (!lock) return Fail(std::move(lock.error()));
  auto schema = load(path_);
  if (!schema) return Fail(std::move(schema.error()));
  return Locked{std::move(*lock), std::move(*schema)};
}

output::Status FileBackend::CheckWritable() {
  auto locked = lockForWrite();
  if (!locked) return Fail(std::move(locked.error()));
  if (::access(dirOf(path_).c_str(), W_OK) != 0) {
    return Fail(base::SysError("write", dirOf(path_), errno));
  }
  return {};
}

output::Status FileBackend::Set(std::string_view server, std::string_view account,
                                std::string_view token) {
  auto locked = lockForWrite();
  if (!locked) return Fail(std::move(locked.error()));
  fileSchema* schema = &locked->schema;
  auto& list = schema->Credentials;
  auto same = std::find_if(list.begin(), list.end(), [&](const fileEntry& e) {
    return e.Server == server && e.Account == account;
  });
  if (same != list.end()) {
    same->Token = std::string(token);
  } else {
    list.push_back(fileEntry{std::string(server), std::string(account), std::string(token)});
  }
  auto text = encodeCredentialsFile(*schema);
  if (!text) return Fail(std::move(text.error()));
  return fsutil::WriteFileAtomic(path_, *text, 0600);
}

}  // namespace quarn::credentials
