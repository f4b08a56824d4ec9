// File-system failures as plain errors that read like the system's own ("open /x/y: permission
// denied"), with "does not exist" recognisable through the cause chain.
#pragma once

#include <string_view>

#include "output/error.hpp"

namespace quarn::base {

// The cause of every error made from ENOENT, so callers can tell absence from other failures.
extern const output::Sentinel ErrNotExist;  // "no such file or directory"

// "<op> <path>: <reason>" for the errno value `err`, reason in lower case.
output::Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace quarn::base
