// What the callback server knows of each of its connections beyond what libmicrohttpd keeps:
// when its request head is due, whether a request is in progress, and the request line as
// sent. libmicrohttpd's own time limit counts from the last byte received, so a client that
// sends a head a byte at a time would keep its connection for ever; here a head is due a fixed
// time after it may begin, and a connection whose head is late is cut off.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "output/error.hpp"

namespace quarn::auth {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A request's head must be complete headLimit after the connection was accepted, or after
  // the answer to its previous request was sent.
  explicit ConnectionWatch(std::chrono::milliseconds headLimit);
  // Stops watching.
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // Starts the thread that cuts off connections whose head is late.
  output::Status Start();
  // Ends that thread. Later calls do nothing.
  void Stop();

  // The server's side, called as the server's thread sees each event. A connection is known
  // by its handle; fd is its socket, which stays open at least until Closed.
  void Opened(const void* conn, int fd);
  // A request line arrived: a request is in progress from now until Answered.
  void RequestBegan(const void* conn, std::string target);
  // The head is complete; no deadline runs until the answer is sent, unless a body follows:
  // a body is never read, so the head's deadline goes on bounding the connection. Returns the
  // request's target as sent and how many requests the connection has had, this one included.
  std::pair<std::string, size_t> HeadArrived(const void* conn, bool bodyFollows);
  // The answer was sent: the next head is due from now, and when the server is stopping the
  // connection ends here.
  void Answered(const void* conn);
  void Closed(const void* conn);

  // From now on the server is stopping: connections without a request in progress (no byte
  // received since the connection opened or had its last answer) are cut off at once, the
  // others once their answer is sent.
  void BeginStopping();
  bool Stopping() const;
  // Waits until no request is in progress or the deadline passes; true for the former.
  bool WaitForRequests(Clock::time_point deadline);

 private:
  struct Connection {
    int fd = -1;
    std::optional<Clock::time_point> headDue{};
    bool inRequest = false;
    bool cut = false;
    size_t requests = 0;
    // Bytes the connection had received when its last answer was sent.
    uint64_t receivedBefore = 0;
    std::string target{};
  };

  // Ends the connection: libmicrohttpd then finds its socket closed and lets it go. Called
  // with mu_ held, while the socket is certainly still open.
  static void cut(Connection& c);
  void watch();

  const std::chrono::milliseconds headLimit_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<const void*, Connection> conns_;
  bool stopping_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quarn::auth
