/*
 * Turns a socket's byte stream into request heads. Read alternates between scan, which looks for a
 * head's end in the buffer, and a bounded wait followed by a non-blocking receive. The buffer is
 * scanned before the socket is waited on, so a pipelined head is returned without new input.
 */
#include "auth/head_reader.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace quarn::auth {

HeadReader::HeadReader(int fd, size_t capacity) : fd_(fd), capacity_(capacity) {
  buf_.reserve(std::min<size_t>(capacity, 4096));
}

void HeadReader::skipLeadingEmptyLines() {
  size_t skip = 0;
  for (;;) {
    if (buf_.compare(skip, 2, "\r\n") == 0) {
      skip += 2;
    } else if (buf_.compare(skip, 1, "\n") == 0) {
      skip += 1;
    } else {
      break;
    }
  }
  if (skip > 0) buf_.erase(0, skip);
}

size_t HeadReader::scan() {
  // Erasing shifts the buffer, so it happens only before either scan position has moved.
  if (scanned_ == 0) skipLeadingEmptyLines();
  // A lone "\r" may yet become an empty line; it is not a request line to scan.
  if (buf_ == "\r") return 0;
  for (; scanned_ < buf_.size(); ++scanned_) {
    if (buf_[scanned_] != '\n') continue;
    const size_t length = scanned_ - lineStart_;
    // With "GET / HTTP/1.1\r\n\r\n" the second line starts at 16 and its line feed is at 17:
    // length 1, a lone carriage return, so the head ends at 18.
    const bool empty = length == 0 || (length == 1 && buf_[lineStart_] == '\r');
    lineStart_ = scanned_ + 1;
    if (empty && scanned_ > 0) {
      ++scanned_;
      return scanned_;
    }
  }
  return 0;
}

HeadReader::Outcome HeadReader::Read(SocketClock::time_point deadline,
                                     const std::vector<int>& abortFds, std::string& head) {
  for (;;) {
    if (const size_t end = scan(); end > 0) {
      head.assign(buf_, 0, end);
      buf_.erase(0, end);
      scanned_ = 0;
      lineStart_ = 0;
      return Outcome::Head;
    }
    // Checked after the scan, so a head that exactly fills the capacity is accepted. It also keeps
    // room above zero, so a receive of 0 means the client closed.
    if (buf_.size() >= capacity_) return Outcome::TooLarge;
    if (!waitSocket(fd_, POLLIN, deadline, abortFds)) return Outcome::TimedOut;
    // Never more than the capacity: a head that does not fit is refused, not buffered.
    char chunk[4096];
    const size_t room = std::min(sizeof chunk, capacity_ - buf_.size());
    const ssize_t n = recv(fd_, chunk, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Outcome::Closed;
    buf_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace quarn::auth
