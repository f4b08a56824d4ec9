// Reading a whole input whose size is bounded, so that no file (a device, a FIFO, a file that
// keeps growing) can make a command wait forever or exhaust memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::fsutil {

// The cause when a path names something other than a regular file (a FIFO, a device, a
// directory, a socket).
extern const output::Sentinel ErrNotRegular;  // "not a regular file"
// The cause when an input holds more bytes than its reader accepts.
extern const output::Sentinel ErrTooLarge;  // "too large"

// Everything the open descriptor yields up to end of input, at most maxBytes of it: more
// fails with ErrTooLarge as soon as byte maxBytes + 1 arrives. Errors read
// "read <shown>: <reason>".
output::Result<std::string> ReadBounded(int fd, std::string_view shown, size_t maxBytes);

// The whole regular file at path, of at most maxBytes. The file is opened without waiting
// (a FIFO with no writer is refused, not waited on) and checked before anything is read:
// anything but a regular file fails with ErrNotRegular. Errors read "<op> <path>: <reason>".
output::Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes);

// The checks of ReadRegularFile on a descriptor its caller opened with O_NONBLOCK.
output::Result<std::string> ReadRegularFd(int fd, std::string_view shown, size_t maxBytes);

}  // namespace quarn::fsutil
