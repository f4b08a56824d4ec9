#include "client/spare_connections.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quarn::client {
namespace {

// A loopback listener whose connections the test accepts one by one.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr_.sin_family = AF_INET;
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr_;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr_), &len);
  }
  ~Listener() { ::close(fd_); }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t length() const { return sizeof addr_; }
  // The next connection made to it, or -1 when none comes within a second.
  int Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  sockaddr_in addr_{};
};

int open(SpareConnections& spares, const Listener& to) {
  return spares.Open(AF_INET, SOCK_STREAM, 0, to.address(), to.length());
}

// Waits until the spares' connects have completed.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Given a transport that wants one spare, the first socket should bring a spare connected to
// the same address; the next socket to that address is the spare, connected already, and a
// new spare takes its place; a socket to another address is a new one.
TEST(SpareConnectionsTest, TheFirstConnectionBringsASpareThatTheNextTakes) {
  Listener server;
  Listener other;
  SpareConnections spares;
  spares.Want(1);
  const int first = open(spares, server);
  ASSERT_GE(first, 0);
  EXPECT_FALSE(spares.TakeHandedOver(first)) << "libcurl connects the first itself";
  EXPECT_EQ(spares.Waiting(), 1u);
  const int accepted = server.Accept();
  EXPECT_GE(accepted, 0) << "the spare connects before any request needs it";
  settle();

  const int second = open(spares, server);
  EXPECT_TRUE(spares.TakeHandedOver(second));
  EXPECT_FALSE(spares.TakeHandedOver(second)) << "told once";
  EXPECT_EQ(spares.Waiting(), 1u) << "a new spare replaces the one taken";

  const int elsewhere = open(spares, other);
  EXPECT_FALSE(spares.TakeHandedOver(elsewhere));
  EXPECT_EQ(spares.Waiting(), 1u);
  for (int fd : {first, second, elsewhere, accepted}) ::close(fd);
}

// Given a spare the server has closed, or no spare wanted, a new socket should be made: a
// request never goes out on a connection that is gone.
TEST(SpareConnectionsTest, ASpareTheServerClosedIsNeverHandedOver) {
  Listener server;
  SpareConnections spares;
  spares.Want(1);
  const int first = open(spares, server);
  const int spare = server.Accept();
  ASSERT_GE(spare, 0);
  ::close(spare);
  settle();
  const int second = open(spares, server);
  EXPECT_FALSE(spares.TakeHandedOver(second));
  EXPECT_EQ(spares.Waiting(), 0u) << "the closed spare is dropped";
  ::close(first);
  ::close(second);

  SpareConnections none;
  const int only = open(none, server);
  EXPECT_EQ(none.Waiting(), 0u);
  ::close(only);
}

}  // namespace
}  // namespace quarn::client
