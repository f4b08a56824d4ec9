#include "mcp/line_reader.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quarn::mcp {

output::Status LineReader::fill(const base::Context& ctx) {
  // The lines given out are dropped here, once per read rather than once per line, and only
  // the start of the line still arriving moves: a byte is moved at most once.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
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

LineReader::Kind LineReader::take(size_t end, std::string& line) {
  line.assign(buffer_, start_, end - start_);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > max_ ? Kind::TooLong : Kind::Line;
}

output::Result<LineReader::Kind> LineReader::Next(const base::Context& ctx, std::string& line) {
  for (;;) {
    const void* found = std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_);
    if (found != nullptr) {
      size_t newline = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data());
      // Past the cap and the room for a carriage return, a line is refused without a copy.
      bool refused = skipping_ || newline - start_ > max_ + 1;
      Kind kind = refused ? Kind::TooLong : take(newline, line);
      skipping_ = false;
      start_ = scanned_ = newline + 1;
      return kind;
    }
    scanned_ = buffer_.size();
    // The rest of a line past the cap only needs its end: it is not kept.
    if (scanned_ - start_ > max_ + 1) {
      skipping_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    if (eof_) {
      if (skipping_) {
        skipping_ = false;
        return Kind::TooLong;
      }
      if (start_ == buffer_.size()) return Kind::End;
      // A last message without its newline still counts.
      Kind kind = take(buffer_.size(), line);
      buffer_.clear();
      start_ = scanned_ = 0;
      return kind;
    }
    QUARN_TRY_STATUS(fill(ctx));
  }
}

}  // namespace quarn::mcp
