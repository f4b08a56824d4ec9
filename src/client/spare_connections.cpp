#include "client/spare_connections.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarn::client {

namespace {

// A spare older than this is closed rather than used: a server may drop a connection that
// sends nothing, and a request on it would fail after it was sent.
constexpr std::chrono::seconds kSpareLifetime{10};

// Spares a transport opens in all: as many as the connections it keeps, less the first.
constexpr size_t kMostSpares = 7;

enum class Readiness { Ready, Pending, Broken };

// Whether the spare's connect has completed with nothing arrived since: a server that closed
// or wrote to a connection that asked nothing makes it readable.
Readiness readinessOf(int fd) {
  pollfd p{fd, POLLOUT | POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return Readiness::Broken;
  if ((p.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) return Readiness::Broken;
  if ((p.revents & POLLOUT) == 0) return Readiness::Pending;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    return Readiness::Broken;
  }
  return Readiness::Ready;
}

}  // namespace

SpareConnections::~SpareConnections() {
  for (const Spare& s : spares_) ::close(s.fd);
}

int SpareConnections::Open(int family, int socktype, int protocol, const sockaddr* address,
                           socklen_t length) {
  const bool sameAddress = family == family_ && socktype == socktype_ && protocol == protocol_ &&
                           address_.size() == length &&
                           std::memcmp(address_.data(), address, length) == 0;
  if (sameAddress) {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = spares_.size(); i-- > 0;) {
      const Spare s = spares_[i];
      const Readiness r = now - s.opened > kSpareLifetime ? Readiness::Broken : readinessOf(s.fd);
      if (r == Readiness::Pending) continue;
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
      if (r == Readiness::Broken) {
        ::close(s.fd);
        continue;
      }
      handedOver_.push_back(s.fd);
      // The connections grow: the next one is made ready too, while there may be more to come.
      openSpares();
      return s.fd;
    }
  }
  const int fd = ::socket(family, socktype | SOCK_CLOEXEC, protocol);
  if (fd < 0 || !first_) return fd;
  first_ = false;
  if (wanted_ == 0 || socktype != SOCK_STREAM) return fd;
  family_ = family;
  socktype_ = socktype;
  protocol_ = protocol;
  address_.assign(reinterpret_cast<const char*>(address),
                  reinterpret_cast<const char*>(address) + length);
  openSpares();
  return fd;
}

void SpareConnections::openSpares() {
  while (spares_.size() < wanted_ && opened_ < kMostSpares) {
    const int fd = ::socket(family_, socktype_ | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol_);
    if (fd < 0) return;
    ++opened_;
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const auto* to = reinterpret_cast<const sockaddr*>(address_.data());
    if (::connect(fd, to, static_cast<socklen_t>(address_.size())) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    spares_.push_back({fd, std::chrono::steady_clock::now()});
  }
}

bool SpareConnections::TakeHandedOver(int fd) {
  auto it = std::find(handedOver_.begin(), handedOver_.end(), fd);
  if (it == handedOver_.end()) return false;
  handedOver_.erase(it);
  return true;
}

}  // namespace quarn::client
