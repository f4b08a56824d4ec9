// The short-lived HTTP server on the loopback interface that the browser is sent back to after
// the user approves: it answers the redirect with a page and hands the code and state to the
// waiting flow. It binds 127.0.0.1 only, so nothing beyond this machine can reach it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "auth/result_inbox.hpp"
#include "output/error.hpp"

namespace quarn::auth {

// A TCP socket listening on 127.0.0.1 at a port the system chose, and the redirect URI that
// names it. Owns the socket until a server takes it.
class LoopbackListener {
 public:
  LoopbackListener() = default;
  LoopbackListener(int fd, int port);
  ~LoopbackListener();
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/callback".
  std::string RedirectURI() const;
  // Gives up ownership of the socket.
  int Release();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Fails with UNKNOWN "bind loopback port for OAuth callback: <why>".
output::Result<LoopbackListener> bindLoopbackListener();

// Time limits of the callback server. Reading a request's headers may take headerRead (for the
// first request of a connection counted from its acceptance); writing an answer may take write;
// a kept-alive connection may sit idle between requests for idle. Shutdown lets requests in
// progress finish for up to shutdownGrace.
struct CallbackServerLimits {
  std::chrono::milliseconds headerRead{std::chrono::seconds(5)};
  std::chrono::milliseconds write{std::chrono::seconds(10)};
  std::chrono::milliseconds idle{std::chrono::seconds(10)};
  std::chrono::milliseconds shutdownGrace{std::chrono::seconds(2)};
};

// Answers GET /callback with a page and offers the callback to its inbox (the first one is
// kept, later ones still get a page and change nothing); any other method on /callback gets
// 405 with "Allow: GET", any other path 404. It speaks HTTP/1.1 with kept-alive connections,
// serves a few connections at once and a bounded number of requests on each, never reads a
// request body, and refuses a malformed request head with 400 and one too large with 431.
class CallbackServer {
 public:
  struct Impl;
  explicit CallbackServer(std::unique_ptr<Impl> impl);
  // Shuts down.
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Starts serving on threads of its own.
  output::Status Start();
  // Stops accepting and ends idle connections at once, lets requests in progress finish
  // within the grace period and then cuts them off. Returns when every thread of the server
  // has ended and the port is closed. Later calls do nothing.
  void Shutdown();

  int Port() const;
  ResultInbox& Results();

 private:
  std::unique_ptr<Impl> impl_;
};

// A server on the listener, delivering into results. Not yet serving: call Start.
std::unique_ptr<CallbackServer> newCallbackServer(LoopbackListener listener,
                                                  std::shared_ptr<ResultInbox> results,
                                                  const CallbackServerLimits& limits = {});

}  // namespace quarn::auth
