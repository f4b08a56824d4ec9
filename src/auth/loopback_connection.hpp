// One connection of the loopback server, from acceptance to close: its requests are read
// within their time limits, answered by the handler in order, and a connection that cannot
// be read on safely is closed after its answer.
#pragma once

#include <chrono>
#include <functional>

#include "auth/answer_writer.hpp"
#include "auth/request_head.hpp"
#include "base/context.hpp"

namespace quarn::auth {

// A request's head is due headerRead after it may begin (for the first request of a
// connection, after the connection was accepted); an answer must be sent within write; a
// kept-alive connection may wait for its next request for idle.
struct LoopbackLimits {
  std::chrono::milliseconds headerRead;
  std::chrono::milliseconds write;
  std::chrono::milliseconds idle;
};

// Requests one kept-alive connection may carry.
inline constexpr size_t kMaxRequestsPerConnection = 100;
// The largest request head read, request line and headers together; a browser's cookies for
// 127.0.0.1 fit many times over.
inline constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

// Answers a request; called on the connection's thread.
using RequestHandler = std::function<Answer(const RequestHead&)>;

// Serves the requests of the non-blocking socket fd, then closes it. When stopping ends, a
// connection without a request in progress ends at once, and the answer to one in progress is
// its last; when cutOff ends, every wait of the connection gives up.
void serveConnection(int fd, const LoopbackLimits& limits, const RequestHandler& handler,
                     const base::Context& stopping, const base::Context& cutOff);

}  // namespace quarn::auth
