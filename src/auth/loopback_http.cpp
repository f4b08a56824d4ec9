#include "auth/loopback_http.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

namespace quarn::auth {

namespace {

// How long a worker pauses when the system has no descriptor or memory for a new connection,
// which stays queued until then.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

}  // namespace

LoopbackHTTP::LoopbackHTTP(int listenFd, const LoopbackLimits& limits, RequestHandler handler)
    : listenFd_(listenFd),
      limits_(limits),
      handler_(std::move(handler)),
      cutOff_(base::Context::Background().WithCancel()),
      stopping_(cutOff_.WithCancel()) {
  // Every worker waits for the same socket and only one takes each connection; the others
  // must find it gone rather than block in accept.
  const int flags = fcntl(listenFd_, F_GETFL);
  if (flags >= 0) fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK);
}

LoopbackHTTP::~LoopbackHTTP() { Shutdown(std::chrono::milliseconds(0)); }

output::Status LoopbackHTTP::Start() {
  std::string why;
  workers_.reserve(kLoopbackWorkers);
  for (size_t i = 0; i < kLoopbackWorkers; ++i) {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      std::lock_guard lock(mu_);
      --running_;
      why = e.what();
      break;
    }
  }
  if (workers_.empty()) return output::Fail(output::Errorf("{}", why));
  return {};
}

void LoopbackHTTP::work() {
  const std::vector<int> stopFds = stopping_.WakeFds();
  while (!stopping_.Done()) {
    if (!waitSocket(listenFd_, POLLIN, SocketClock::time_point::max(), stopFds)) break;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        stopping_.Wait(kAcceptBackoff);
      }
      continue;  // another worker took it, or it was given up before it could be accepted
    }
    try {
      serveConnection(fd, limits_, handler_, stopping_, cutOff_);
    } catch (const std::exception&) {
      // Out of memory for one answer: that connection is closed, the server goes on.
    }
  }
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  cv_.notify_all();
}

void LoopbackHTTP::Shutdown(std::chrono::milliseconds grace) {
  if (shutDown_) return;
  shutDown_ = true;
  stopping_.Cancel();
  // The port refuses new connections from now on; the descriptor itself stays open until no
  // worker can use it any more.
  shutdown(listenFd_, SHUT_RDWR);
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, grace, [this] { return running_ == 0; })) {
      lock.unlock();
      cutOff_.Cancel();
    }
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  close(listenFd_);
  listenFd_ = -1;
}

}  // namespace quarn::auth
