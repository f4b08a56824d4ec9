// Connections opened ahead of the requests that will need them. A command that will send
// requests side by side needs a connection for each, and over HTTP/1.1 every connection
// beyond the first would cost its TCP handshake, a round trip, just when the requests are
// ready to go. Told to keep spares, the transport opens them next to its first connection,
// while the first requests are on their way; a later connection to the same address takes a
// spare whose handshake is done instead of making its own, and a spare taken is replaced, so
// that one is ready whenever the requests side by side grow by one.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace quarn::client {

class SpareConnections {
 public:
  SpareConnections() = default;
  ~SpareConnections();  // closes the spares not taken
  SpareConnections(const SpareConnections&) = delete;
  SpareConnections& operator=(const SpareConnections&) = delete;

  // How many spares are kept ready from the first connection on; none by default. Told after
  // the first connection, it opens none: connections kept from earlier requests serve instead.
  void Want(size_t spares) { wanted_ = spares; }

  // A socket for a new TCP connection to the address: a spare to that address that is
  // connected, else a new one (-1 when the system has none), which the caller connects. The
  // first new socket brings the spares wanted, their connects started.
  int Open(int family, int socktype, int protocol, const sockaddr* address, socklen_t length);

  // Whether the socket was a spare given by Open, so connected already; forgets it.
  bool TakeHandedOver(int fd);

  size_t Waiting() const { return spares_.size(); }

 private:
  struct Spare {
    int fd;
    std::chrono::steady_clock::time_point opened;
  };
  void openSpares();

  size_t wanted_ = 0;
  size_t opened_ = 0;  // spares opened in all
  bool first_ = true;
  int family_ = 0;
  int socktype_ = 0;
  int protocol_ = 0;
  std::vector<char> address_;
  std::vector<Spare> spares_;
  std::vector<int> handedOver_;
};

}  // namespace quarn::client
