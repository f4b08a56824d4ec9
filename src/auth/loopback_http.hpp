// cpp-httplib's server with a connection loop of its own, so that the time limits bound a whole
// request rather than each read, and so that a shutdown can end idle connections at once and cut
// off slow ones after a grace period. No thread of it outlives Stop.
#pragma once

#include <httplib.h>

#include <chrono>

#include "base/context.hpp"

namespace quarn::auth {

class LoopbackHTTP : public httplib::Server {
 public:
  struct Limits {
    std::chrono::milliseconds headerRead;
    std::chrono::milliseconds write;
    std::chrono::milliseconds idle;
  };

  explicit LoopbackHTTP(const Limits& limits);

  // Serves on a socket that is already bound and listening (owned from here on). Then
  // listen_after_bind() runs the accept loop on the caller's thread.
  void Adopt(int listenFd);

  // Stops accepting; idle connections and connections waiting for their next request end.
  void StopAccepting();
  // Every read and write of every connection fails from now on.
  void CutOff();
  // Closes the listening socket; call after listen_after_bind() has returned.
  void CloseListener();

 private:
  bool process_and_close_socket(socket_t sock) override;

  Limits limits_;
  int listenFd_ = -1;
  // Ends with CutOff; every read and write of a connection gives up.
  base::Context cutOff_;
  // Ends with StopAccepting (or CutOff); a connection waiting for a request gives up.
  base::Context stopping_;
};

}  // namespace quarn::auth
