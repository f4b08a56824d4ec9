// The answers to the host, one whole line at a time. The MCP stdio transport frames messages
// by newlines, so a line cut short would be read as a broken message, or glued to whatever
// came next; the writer makes sure that the output only ever ends after a whole line, even
// when the process is ended from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string_view>

#include "output/error.hpp"

namespace quarn::mcp {

// Writes lines to a stream from any thread; each line is written and flushed whole before
// another write, or the sealing, can start.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}

  // Writes the line and its newline, and flushes them. Once the writer is sealed it writes
  // nothing and succeeds: the host is no longer listening. Fails when the stream fails.
  output::Status Write(std::string_view line);

  // Lets the line being written finish, waiting at most `wait`, and refuses every line
  // after it. False when the wait ran out: a host that stops reading holds a write forever.
  bool Seal(std::chrono::milliseconds wait);

  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

 private:
  std::ostream& out_;
  std::mutex mutex_;  // held while a line is written
  std::atomic<bool> sealed_{false};
};

}  // namespace quarn::mcp
