// The HTTP server underneath: cpp-httplib's server with its own connection loop, so that the
// development server can count TCP connections, tell a handler which connection it runs on, and
// drop a connection without answering. Each connection is served on one worker thread from
// accept to close, which is what makes the thread-local "current connection" below sound.
//
// cpp-httplib has no public hook for any of this: no per-connection callback, no way to write
// less than an answer or to reset a connection. So HttpServer overrides the library's protected
// process_and_close_socket and reads its protected members (svr_sock_, the keep-alive limits,
// process_request). These are internals: the override was written against cpp-httplib 0.11.4
// (Debian 12), and the build refuses any other version until someone has checked it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "devserver/connection.cpp overrides cpp-httplib internals checked with 0.11.4 only");

namespace quarn::devserver {

class HttpServer : public httplib::Server {
 public:
  HttpServer();
  int64_t Connections() const { return connections_.load(); }
  // Lets the bound socket queue as many connections as the system allows. The library listens
  // with a backlog of five: a client that opens eight at once (a listing's pages side by side)
  // would have the others' handshakes dropped and tried again a second later.
  void WidenBacklog();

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
