// Whole-file replacement for the small state files in the user's configuration directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::fsutil {

// Replaces the content of `path` with `data` so that a reader sees the old content or the new
// one, never a mixture, and a crash part-way leaves the old file intact. Missing parent
// directories are created with 0700. The data goes to a new ".atomic-<random>.tmp" file in
// the same directory, which is given `perm`, flushed to stable storage and renamed onto
// `path`; `path` ends with permission bits `perm`. On failure before the rename, the target
// is unchanged and the temporary file is removed. Errors are the file system's own.
output::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm);

// Creates `path` and every missing parent with `mode`; existing directories are left alone.
output::Status MkdirAll(const std::string& path, mode_t mode);

}  // namespace quarn::fsutil
