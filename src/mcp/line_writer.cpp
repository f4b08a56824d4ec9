#include "mcp/line_writer.hpp"

#include <ostream>
#include <thread>

namespace quarn::mcp {

output::Status LineWriter::Write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (sealed_) return {};
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.put('\n');
  out_.flush();
  if (!out_) return output::Fail(output::Error("write standard output: write failed"));
  return {};
}

// The lock is tried every millisecond rather than waited for with a time limit: a timed lock
// is taken through pthread_mutex_clocklock, which ThreadSanitizer does not see, so it would
// take every write after it for a race. Sealing happens once, at the end.
bool LineWriter::Seal(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sealed_ = true;
  mutex_.unlock();
  return true;
}

}  // namespace quarn::mcp
