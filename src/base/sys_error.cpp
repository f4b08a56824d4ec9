/*
 * Builds error values from errno codes: ENOENT is wrapped around a shared sentinel, and other
 * codes get the C library's own wording.
 */
#include "base/sys_error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace quarn::base {

const output::Sentinel ErrNotExist{"no such file or directory"};

output::Error SysError(std::string_view op, std::string_view path, int err) {
  std::string context = fmt::format("{} {}", op, path);
  // Returning before strerror keeps the sentinel in the cause chain, so Is(ErrNotExist) holds
  // whatever the operation and path are.
  if (err == ENOENT) return output::Wrapf(output::Error(ErrNotExist), context);
  std::string reason = std::strerror(err);
  // The C library capitalises its messages; errors here read in lower case.
  if (!reason.empty() && std::isupper(static_cast<unsigned char>(reason[0])) &&
      !(reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return output::Errorf("{}: {}", context, reason);
}

}  // namespace quarn::base
