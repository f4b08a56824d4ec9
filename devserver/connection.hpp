// The HTTP server underneath: cpp-httplib's server with its own connection loop, so that the
// development server can count TCP connections, tell a handler which connection it runs on, and
// drop a connection without answering. Each connection is served on one worker thread from
// accept to close, which is what makes the thread-local "current connection" below sound.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace quarn::devserver {

class HttpServer : public httplib::Server {
 public:
  HttpServer();
  int64_t Connections() const { return connections_.load(); }

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::atomic<int64_t> connections_{0};
};

// Whether a listening socket already holds host:port. cpp-httplib binds with SO_REUSEPORT, which
// would let a second server share a port that is in use instead of failing.
bool PortInUse(const std::string& host, int port);

// The number of the connection whose request the calling thread serves (from 1); 0 elsewhere.
int64_t CurrentConnection();
// Makes the current connection close as soon as the handler returns, without writing anything
// of the answer.
void DropCurrentConnection();
// Lets the current connection carry `bytes` more bytes of answers, then resets it (TCP RST) in
// the middle of whatever it was writing.
void ResetCurrentConnectionAfter(size_t bytes);

}  // namespace quarn::devserver
