/*
 * Keeps a record of each open connection, ends those whose request head is overdue, and sorts busy
 * from idle ones when the server stops. The server reports each connection's steps from opening to
 * closing, and these move its deadline and its in-request mark. One mutex guards the records, and
 * one condition variable wakes both the deadline thread and the caller waiting for requests to
 * finish.
 */
#include "auth/connection_watch.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace quarn::auth {

namespace {

// Bytes the connection has received so far, as the kernel counts them; 0 where it does not.
uint64_t bytesReceived(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  // The kernel sets len to what it filled in, and an older one may stop short of this field. With
  // 0 as the answer, only the unread-bytes check can reveal a new request.
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return 0;
  }
  return info.tcpi_bytes_received;
}

}  // namespace

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds headLimit) : headLimit_(headLimit) {}

ConnectionWatch::~ConnectionWatch() { Stop(); }

output::Status ConnectionWatch::Start() {
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error& e) {
    return output::Fail(output::Errorf("{}", e.what()));
  }
  return {};
}

// The flag is set under the lock so that the thread cannot miss it between testing it and going to
// sleep. The join comes after the unlock because the thread needs the mutex to wake.
void ConnectionWatch::Stop() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The caller holds mu_. The socket is shut down but not closed, so its number stays taken, and the
// record remains until Closed.
void ConnectionWatch::cut(Connection& c) {
  if (c.cut) return;
  c.cut = true;
  c.headDue.reset();
  shutdown(c.fd, SHUT_RDWR);
}

// Each wake-up rescans all records, so early wake-ups do no harm. With heads due in 200 and 500
// ms, it sleeps 200, cuts the first, then sleeps until the second is due.
void ConnectionWatch::watch() {
  std::unique_lock lock(mu_);
  while (!quit_) {
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto& [handle, c] : conns_) {
      if (!c.headDue) continue;
      if (*c.headDue <= now) {
        cut(c);
      } else if (*c.headDue < next) {
        next = *c.headDue;
      }
    }
    if (next == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

void ConnectionWatch::Opened(const void* conn, int fd) {
  {
    std::lock_guard lock(mu_);
    Connection& c = conns_[conn];
    c = Connection{.fd = fd, .headDue = Clock::now() + headLimit_};
    if (stopping_) cut(c);
  }
  changed_.notify_all();
}

void ConnectionWatch::RequestBegan(const void* conn, std::string target) {
  std::lock_guard lock(mu_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  it->second.inRequest = true;
  it->second.target = std::move(target);
}

std::pair<std::string, size_t> ConnectionWatch::HeadArrived(const void* conn, bool bodyFollows) {
  std::lock_guard lock(mu_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return {};
  Connection& c = it->second;
  // If a body follows, the deadline keeps running, so a client that stalls there is still cut off.
  if (!bodyFollows) c.headDue.reset();
  return {std::move(c.target), ++c.requests};
}

void ConnectionWatch::Answered(const void* conn) {
  {
    std::lock_guard lock(mu_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    Connection& c = it->second;
    // The baseline for BeginStopping: with 300 bytes counted here, a later count of 340 means that
    // a new request has begun.
    c.receivedBefore = bytesReceived(c.fd);
    // When the server is stopping, a connection ends with its answer, unless the client had
    // it already and its next request is arriving (the answer began before the stop).
    int unread = 0;
    c.inRequest = stopping_ && ioctl(c.fd, FIONREAD, &unread) == 0 && unread > 0;
    if (stopping_ && !c.inRequest) {
      cut(c);
    } else if (!c.cut) {
      c.headDue = Clock::now() + headLimit_;
    }
  }
  changed_.notify_all();
}

// Once the record is gone, the fd is no longer touched here, which matters because the system may
// reuse its number.
void ConnectionWatch::Closed(const void* conn) {
  {
    std::lock_guard lock(mu_);
    conns_.erase(conn);
  }
  changed_.notify_all();
}

void ConnectionWatch::BeginStopping() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& [handle, c] : conns_) {
      if (c.inRequest) continue;
      // Bytes received since the last answer are a request that began to arrive, whether
      // the server has read them yet or not.
      int unread = 0;
      if ((ioctl(c.fd, FIONREAD, &unread) == 0 && unread > 0) ||
          bytesReceived(c.fd) > c.receivedBefore) {
        c.inRequest = true;
      } else {
        cut(c);
      }
    }
  }
  changed_.notify_all();
}

bool ConnectionWatch::Stopping() const {
  std::lock_guard lock(mu_);
  return stopping_;
}

// Gives true once no uncut connection is in a request, at once if there are none, and false if the
// deadline passes first.
bool ConnectionWatch::WaitForRequests(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return changed_.wait_until(lock, deadline, [this] {
    for (const auto& [handle, c] : conns_) {
      if (c.inRequest && !c.cut) return false;
    }
    return true;
  });
}

}  // namespace quarn::auth
