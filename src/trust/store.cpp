#include "trust/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/sys_error.hpp"
#include "credentials/lock.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/state_dir.hpp"

namespace quarn::trust {
namespace {

struct storeSchema {
  std::vector<std::string> Origins;
};

constexpr auto jsonFields(std::type_identity<storeSchema>) {
  return std::make_tuple(base::Field("origins", &storeSchema::Origins));
}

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

}  // namespace

std::string EncodeTrustFile(const std::vector<std::string>& origins) {
  std::string out = "{\n  \"origins\": [";
  for (size_t i = 0; i < origins.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    base::AppendJsonString(out, origins[i]);
  }
  out += origins.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

output::Result<std::vector<std::string>> parseTrustFile(std::string_view text) {
  storeSchema schema;
  if (auto decoded = base::DecodeJson(text, schema); !decoded) {
    // The parser's message ends with the text it last read; a file's contents are never
    // repeated in an error.
    std::string message = decoded.error().message();
    if (size_t cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
    return Fail(output::Error(std::move(message)));
  }
  return std::move(schema.Origins);
}

output::Result<std::vector<std::string>> Store::load() const {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return std::vector<std::string>{};
  auto text = readFile(path_);
  if (!text) {
    if (text.error().Is(base::ErrNotExist)) return std::vector<std::string>{};
    return Fail(std::move(text.error()));
  }
  auto origins = parseTrustFile(*text);
  if (!origins) return Fail(output::Wrapf(origins.error(), "parse " + path_));
  return origins;
}

output::Result<bool> Store::has(std::string_view origin) const {
  auto origins = load();
  if (!origins) return Fail(std::move(origins.error()));
  return std::find(origins->begin(), origins->end(), origin) != origins->end();
}

output::Status Store::add(const std::string& origin) const {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return Fail(output::Errorf("no trust store path: no home directory"));
  if (auto made = fsutil::MkdirAll(dirOf(path_), 0700); !made) return made;
  auto lock = credentials::FileLock::Acquire(path_ + ".lock");
  if (!lock) return Fail(std::move(lock.error()));
  auto origins = load();
  if (!origins) return Fail(std::move(origins.error()));
  if (std::find(origins->begin(), origins->end(), origin) != origins->end()) return {};
  origins->push_back(origin);
  return fsutil::WriteFileAtomic(path_, EncodeTrustFile(*origins), 0600);
}

Store DefaultStore() {
  auto dir = fsutil::StateDir();
  if (dir) return Store(*dir + "/trusted.json");
  if (dir.error().Is(fsutil::ErrNoHome)) return Store("");
  return Store::Refused(std::move(dir.error()));
}

}  // namespace quarn::trust
