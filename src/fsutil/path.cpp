/*
 * Handles paths as text, without looking at the file system except to ask for the working
 * directory. Clean does the normalising, and Join, Dir and Abs pass their results through it.
 */
#include "fsutil/path.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/sys_error.hpp"

namespace quarn::fsutil {

using base::SysError;

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // For "a/../../b" the first ".." removes "a", the second finds nothing to remove and is
      // kept, and the result is "../b". In a rooted path the second one is dropped.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // The slash stays in the substring so that "/x" gives "/"; without it the empty remainder would
  // be cleaned to ".".
  return Clean(path.substr(0, slash + 1));
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

output::Result<std::string> Getwd() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Fail(SysError("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
  // getcwd ends the path with a NUL, so this cuts off the unused rest of the buffer.
  buf.resize(buf.find('\0'));
  return buf;
}

output::Result<std::string> Abs(std::string_view path) {
  if (!path.empty() && path.front() == '/') return Clean(path);
  QUARN_TRY(auto wd, Getwd());
  return Join(wd, path);
}

}  // namespace quarn::fsutil
