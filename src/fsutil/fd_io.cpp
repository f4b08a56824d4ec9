#include "fsutil/fd_io.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace quarn::fsutil::detail {

std::string TempName() {
  uint32_t n = 0;
  if (getrandom(&n, sizeof n, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof n)) {
    // Without the kernel's random source a weaker mix still avoids most collisions, and the
    // exclusive create guarantees that an existing file is never reused either way.
    static std::atomic<uint32_t> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    n = static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(ticks) +
        counter.fetch_add(40503u);
  }
  return ".atomic-" + std::to_string(n) + ".tmp";
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int ReadAll(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace quarn::fsutil::detail
