/*
 * Reads the two certificate variables and examines what they name with stat calls, which never
 * open a file and so cannot block on a FIFO themselves. The file is checked first, then each
 * directory of the list and its entries, and the first refusal ends the check. Values that pass
 * are returned unchanged.
 */
#include "client/ca_locations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/strings.hpp"

namespace quarn::client {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

output::Error refused(std::string_view what, std::string_view path, std::string_view kind) {
  return output::Errorf("{} {}: not {} — TLS set-up would wait on it", what, base::Quote(path),
                        kind);
}

// Every entry of the directory is a regular file or a directory once links are followed.
output::Status checkEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened passes, like a name that cannot be examined.
  if (d == nullptr) return {};
  output::Status status;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Flag 0 follows links, so a link is judged by its target; a dangling one is skipped.
    if (::fstatat(::dirfd(d), entry->d_name, &st, 0) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      status = Fail(refused("SSL_CERT_DIR entry", dir + "/" + std::string(name), "a regular file"));
      // Leaves the loop rather than the function, so that closedir still runs.
      break;
    }
  }
  ::closedir(d);
  return status;
}

}  // namespace

output::Result<CALocations> CALocationsFromEnvironment() {
  CALocations ca{variable("SSL_CERT_FILE"), variable("SSL_CERT_DIR")};
  struct stat st {};
  if (!ca.file.empty() && ::stat(ca.file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(refused("SSL_CERT_FILE", ca.file, "a regular file"));
  }
  for (const std::string& dir : base::Split(ca.dir, ':')) {
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0) continue;
    // Must come before checkEntries, which would pass a non-directory because opendir fails on it.
    if (!S_ISDIR(st.st_mode)) return Fail(refused("SSL_CERT_DIR", dir, "a directory"));
    QUARN_TRY_STATUS(checkEntries(dir));
  }
  return ca;
}

}  // namespace quarn::client
