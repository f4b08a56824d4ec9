#include "mcp/line_reader.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quarn::mcp {

output::Status LineReader::fill(const base::Context& ctx) {
  std::vector<pollfd> fds{{fd_, POLLIN, 0}};
  for (int wake : ctx.WakeFds()) fds.push_back({wake, POLLIN, 0});
  for (;;) {
    if (auto err = ctx.Err()) return output::Fail(std::move(*err));
    int timeout = -1;
    if (auto left = ctx.Remaining()) timeout = static_cast<int>(left->count());
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      return output::Fail(
          output::Error(fmt::format("read standard input: {}", std::strerror(errno))));
    }
    if (n <= 0) continue;
    if (fds[0].revents == 0) continue;
    char chunk[65536];
    ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return output::Fail(
          output::Error(fmt::format("read standard input: {}", std::strerror(errno))));
    }
    if (got == 0) {
      eof_ = true;
      return {};
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    return {};
  }
}

output::Result<LineReader::Kind> LineReader::Next(const base::Context& ctx, std::string& line) {
  for (;;) {
    size_t newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      bool skipped = skipping_;
      skipping_ = false;
      if (!skipped && newline > max_ + 1) skipped = true;
      if (!skipped) {
        line.assign(buffer_, 0, newline);
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      if (skipped) return Kind::TooLong;
      if (line.size() > max_) return Kind::TooLong;
      return Kind::Line;
    }
    scanned_ = buffer_.size();
    // Past the cap (and room for a carriage return) the rest of the line only needs its end.
    if (buffer_.size() > max_ + 1) {
      skipping_ = true;
      buffer_.clear();
      scanned_ = 0;
    }
    if (eof_) {
      if (skipping_) {
        skipping_ = false;
        return Kind::TooLong;
      }
      if (buffer_.empty()) return Kind::End;
      // A last message without its newline still counts.
      line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > max_) return Kind::TooLong;
      return Kind::Line;
    }
    QUARN_TRY_STATUS(fill(ctx));
  }
}

}  // namespace quarn::mcp
