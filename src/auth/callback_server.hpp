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

// Time limits of the callback server. A request's head (its request line and headers) must
// arrive in full within headerRead of the connection's acceptance, or of the answer to the
// previous request on a kept-alive connection, however its bytes trickle in; a connection on
// which nothing moves either way for idle (counted in whole seconds, rounded up) ends.
// Shutdown lets requests in progress finish for up to shutdownGrace.
struct CallbackServerLimits {
  std::chrono::milliseconds headerRead{std::chrono::seconds(5)};
  std::chrono::milliseconds idle{std::chrono::seconds(10)};
  std::chrono::milliseconds shutdownGrace{std::chrono::seconds(2)};
};

// Connections served at once. Beyond these, new connections wait in the listening socket's
// queue; since every head is due within headerRead, a slot frees within that time however
// slowly the connections holding them send.
inline constexpr unsigned kCallbackConnections = 64;
// Requests one kept-alive connection may carry.
inline constexpr size_t kMaxRequestsPerConnection = 100;
// The memory of one connection, its request head included; a browser's cookies for 127.0.0.1
// fit many times over. A head that does not fit is refused with 431.
inline constexpr size_t kConnectionMemory = 64 * 1024;

// Answers GET /callback with a page. A callback whose state is not the sign-in's own gets a
// 400 page and is otherwise ignored, so a stray request from another program or page cannot
// end the sign-in; of the others, the first is offered to the inbox (later ones still get a
// page and change nothing). Any other method on /callback gets 405 with "Allow: GET", any
// other path 404. HTTP itself is libmicrohttpd's, loaded on Start: kept-alive connections,
// served side by side on one thread, a malformed request refused with 400 and a head too large
// with 431. A request body is never read, and its connection ends after the answer.
class CallbackServer {
 public:
  struct Impl;
  explicit CallbackServer(std::unique_ptr<Impl> impl);
  // Shuts down.
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Starts serving on threads of its own. Fails with "start OAuth callback server: <why>",
  // also when libmicrohttpd cannot be loaded.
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

// A server on the listener, delivering into results the callbacks that carry state. Not yet
// serving: call Start.
std::unique_ptr<CallbackServer> newCallbackServer(LoopbackListener listener,
                                                  std::shared_ptr<ResultInbox> results,
                                                  std::string state,
                                                  const CallbackServerLimits& limits = {});

}  // namespace quarn::auth
