// Reads request heads off one connection of the loopback server into a buffer of fixed
// capacity: a head larger than the capacity is refused rather than buffered, bytes after a
// head stay for the next request (pipelining), and every wait is bounded.
#pragma once

#include <string>
#include <vector>

#include "auth/socket_wait.hpp"

namespace quarn::auth {

class HeadReader {
 public:
  enum class Outcome {
    Head,      // a complete head was read
    Closed,    // the client closed the connection (or it failed) before a head was complete
    TimedOut,  // the deadline passed or the wait was aborted first
    TooLarge,  // the head would not fit the capacity
  };

  // fd is a non-blocking socket, still owned by the caller.
  HeadReader(int fd, size_t capacity);

  // Whether bytes of a next request have already been read.
  bool Buffered() const { return !buf_.empty(); }

  // Reads until one head is complete and moves it, up to and including the empty line that
  // ends it, into head. Empty lines before a request line are skipped, as browsers may send
  // one after a request.
  Outcome Read(SocketClock::time_point deadline, const std::vector<int>& abortFds,
               std::string& head);

 private:
  // Where the head that starts the buffer ends (just past its empty line), or 0 when the
  // buffer does not hold all of it yet. Resumes where the last call stopped.
  size_t scan();
  void skipLeadingEmptyLines();

  int fd_;
  size_t capacity_;
  std::string buf_;
  size_t scanned_ = 0;    // bytes of buf_ already looked at for a line end
  size_t lineStart_ = 0;  // where the line being looked at begins
};

}  // namespace quarn::auth
