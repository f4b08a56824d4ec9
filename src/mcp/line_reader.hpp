// Newline-delimited messages from a descriptor, as the MCP stdio transport frames them, with
// a cap on the size of one message: a longer line is skipped to its end while it arrives, so
// it never sits in memory whole.
#pragma once

#include <cstddef>
#include <string>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::mcp {

// The largest message accepted, newline excluded.
inline constexpr size_t kMaxMessageBytes = size_t{4} << 20;

class LineReader {
 public:
  enum class Kind {
    Line,     // one message, without its newline (and a carriage return before it)
    TooLong,  // a line longer than the cap, now skipped
    End,      // end of input
  };

  explicit LineReader(int fd, size_t maxBytes = kMaxMessageBytes) : fd_(fd), max_(maxBytes) {}

  // Waits for the next line. Fails when the context ends or reading fails.
  output::Result<Kind> Next(const base::Context& ctx, std::string& line);

 private:
  output::Status fill(const base::Context& ctx);
  // Gives buffer_[start_, end) as the line, or refuses it when it is longer than the cap.
  Kind take(size_t end, std::string& line);

  int fd_;
  size_t max_;
  // Bytes read and not yet given out are buffer_[start_, end): a line is taken by moving
  // start_, so that reading is linear in the input however short its lines are.
  std::string buffer_;
  size_t start_ = 0;
  size_t scanned_ = 0;  // buffer_[start_, scanned_) is known to hold no newline
  bool skipping_ = false;
  bool eof_ = false;
};

}  // namespace quarn::mcp
