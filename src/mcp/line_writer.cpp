#include "mcp/line_writer.hpp"

#include <ostream>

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

bool LineWriter::Seal(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(wait)) return false;
  sealed_ = true;
  return true;
}

}  // namespace quarn::mcp
