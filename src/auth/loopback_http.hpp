// The loopback server's connection handling: a fixed set of threads takes connections off a
// listening socket and serves each with the request handler. Time limits bound a whole
// request rather than each read, a shutdown ends idle connections at once and cuts off slow
// ones after a grace period, and no thread of it outlives Shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/loopback_connection.hpp"
#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::auth {

// Connections served at once; the browser opens a few, and any beyond these wait their turn
// in the listening socket's queue.
inline constexpr size_t kLoopbackWorkers = 8;

class LoopbackHTTP {
 public:
  // Serves on listenFd, a socket already bound and listening, owned from here on.
  LoopbackHTTP(int listenFd, const LoopbackLimits& limits, RequestHandler handler);
  // Shuts down without a grace period.
  ~LoopbackHTTP();
  LoopbackHTTP(const LoopbackHTTP&) = delete;
  LoopbackHTTP& operator=(const LoopbackHTTP&) = delete;

  // Starts the threads that serve. Fails, with the system's reason, only when not one of them
  // could be started.
  output::Status Start();

  // Stops accepting and ends idle connections at once, lets requests in progress finish for up
  // to grace and then cuts them off. Returns when every thread has ended and the listening
  // socket is closed. Later calls do nothing.
  void Shutdown(std::chrono::milliseconds grace);

 private:
  void work();

  int listenFd_;
  LoopbackLimits limits_;
  RequestHandler handler_;
  // Ends when requests in progress are cut off; every wait of a connection gives up.
  base::Context cutOff_;
  // Ends when the server stops accepting (or cuts off); idle connections end.
  base::Context stopping_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t running_ = 0;
  bool shutDown_ = false;
};

}  // namespace quarn::auth
