#include "mcp/line_writer.hpp"

#include <ostream>
#include <thread>

namespace quarn::mcp {

output::Status LineWriter::Write(std::string_view line) {
  if (sealed_.load()) return {};
  std::lock_guard lock(mutex_);
  if (sealed_.load()) return {};
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.put('\n');
  out_.flush();
  if (!out_) return output::Fail(output::Error("write standard output: write failed"));
  return {};
}

// No line starts once the writer is sealed; the one being written holds the lock until it
// is out. The lock is tried every millisecond rather than waited for with a time limit: a
// timed lock is taken through pthread_mutex_clocklock, which ThreadSanitizer does not see.
bool LineWriter::Seal(std::chrono::milliseconds wait) {
  sealed_.store(true);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!mutex_.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  mutex_.unlock();
  return true;
}

}  // namespace quarn::mcp
