/*
 * Serves a JSON API over HTTP, with accepting done on a separate thread, and records each request
 * its handler receives. A request is logged first, then meets the fault rules, which can hold,
 * delay, drop or replace its answer, and otherwise goes through one of two routers to a route
 * handler. Authentication and the handler share one Locked call on the state, while fault delays
 * are waited out before it. Errors thrown on the way become JSON answers. Start works once per
 * object, and Stop ends the thread and cuts running delays short.
 */
#include "devserver/server.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <strings.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "devserver/connection.hpp"
#include "devserver/json_body.hpp"
#include "devserver/permissions.hpp"
#include "devserver/router.hpp"
#include "devserver/routes.hpp"
#include "devserver/store.hpp"

namespace quarn::devserver {

namespace {

constexpr std::string_view kAPIPrefix = "/api/v2";
// 64 << 20 is 67,108,864 bytes, or 64 MiB. A larger body is turned down by cpp-httplib, and the
// error handler below supplies the message.
constexpr size_t kMaxBodyBytes = 64 << 20;

// Writes compact JSON on one line. Bytes that are not valid UTF-8 are replaced, because dump would
// otherwise throw, and serve calls this outside its try block.
std::string jsonText(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// The caller behind the bearer token, if the token may use route.
int64_t authenticate(const Store& s, const httplib::Request& req, const Route& route, Time now) {
  const std::string header = req.get_header_value("Authorization");
  // The space belongs to the scheme, which makes it 7 characters long: "Bearer abc" leaves "abc".
  // The header must be longer than that, so a scheme without a token fails, and the scheme's
  // letter case does not matter.
  constexpr std::string_view scheme = "bearer ";
  if (header.size() <= scheme.size() ||
      strncasecmp(header.data(), scheme.data(), scheme.size()) != 0) {
    ThrowApiError(401, "missing, invalid or expired token");
  }
  std::string_view text = std::string_view(header).substr(scheme.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const Token* t = s.FindTokenByText(text);
  // A token is already expired at the very second of expires_at. Unknown, expired and ownerless
  // tokens get the same message as a missing header, so the answer does not tell which it was.
  if (t == nullptr || (t->expires_at && *t->expires_at <= now) ||
      s.users.Find(t->owner_id) == nullptr) {
    ThrowApiError(401, "missing, invalid or expired token");
  }
  // A token without a permission set is not limited, and a route with an empty group is open to
  // any valid token. Only when both are present must the set allow the route's group and action.
  if (t->permissions && !route.group.empty() &&
      !Allows(*t->permissions, route.group, route.action)) {
    ThrowApiError(403,
                  fmt::format("the token does not have the permission {}/{} that this route needs",
                              route.group, route.action));
  }
  return t->owner_id;
}

}  // namespace

// Request threads work on these members, so the listening thread has to be joined before they are
// destroyed. Server's destructor sees to that by calling Stop first.
struct Server::Impl {
  HttpServer http;
  State state;
  RequestLog log;
  FaultSet faults;
  Router api;
  Router root;
  std::thread thread;
  std::string host;
  int port = 0;
  bool started = false;
  // Set by the listening thread once listening has ended, so that Start does not wait forever when
  // it ends before the server was seen running.
  std::atomic<bool> listen_returned{false};

  // stop_mu guards stopping. Delayed requests sleep on stop_cv, so Stop can wake them.
  std::mutex stop_mu;
  std::condition_variable stop_cv;
  bool stopping = false;

  Impl() {
    AddAuthRoutes(api, root);
    AddProjectRoutes(api);
    AddTaskRoutes(api);
    AddLabelRoutes(api);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    };
    // One handler takes every path, so unknown paths are logged and get a JSON 404 as well.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
    http.set_payload_max_length(kMaxBodyBytes);
    // Answers that cpp-httplib makes itself (a malformed request line, too large a body) get a
    // JSON message like every other failure.
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          // An answer that already has a body, such as an error written by serve, is left as it
          // is.
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          res.set_content(jsonText({{"message", reasonPhrase(res.status)}}), "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }));
    // Catches what serve does not turn into an answer itself, for instance an exception from a
    // fault's before callback.
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content(jsonText({{"message", "internal error"}}), "application/json");
        });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    LoggedRequest entry;
    entry.connection = CurrentConnection();
    entry.method = req.method;
    // For "/a?x=1" the path is "/a" and the query "x=1". Without a question mark q is npos, so
    // substr takes the whole target and the query stays empty.
    const size_t q = req.target.find('?');
    entry.path = req.target.substr(0, q);
    if (q != std::string::npos) entry.query = req.target.substr(q + 1);
    const Query query = ParseQuery(entry.query);
    entry.params.assign(query.begin(), query.end());
    entry.headers.assign(req.headers.begin(), req.headers.end());
    entry.body = req.body;
    // Logged before it is served, so a request that a fault is holding can already be seen in the
    // log. The status follows when serve returns.
    const size_t position = log.Add(std::move(entry));
    log.SetStatus(position, serve(req, res));
    // Every answer tells the server's time, as real servers do; clients that compare times
    // the server wrote read its clock here, which tests may have set apart from the real one.
    const std::time_t now = state.Now().time_since_epoch().count();
    res.set_header("Date", fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(now)));
  }

  // Holds a request of a Fault::together rule until enough are held; false when they did not
  // come together in time.
  static bool gather(const Fault& fault) {
    Gathering& g = *fault.gathering;
    std::unique_lock lock(g.mu);
    // With together set to 3, the first two requests wait and the third sets complete, wakes them
    // and passes its own wait at once. The flag is never reset here, and each request has its own
    // full patience.
    if (++g.held >= fault.together) {
      g.complete = true;
      g.arrived.notify_all();
    }
    return g.arrived.wait_for(lock, fault.patience, [&] { return g.complete; });
  }

  // Answers one request; returns the status sent, 0 when the connection is dropped.
  int serve(const httplib::Request& req, httplib::Response& res) {
    // The parts of a fault apply in a fixed order: gathering, callback, delay, dropped connection,
    // byte limit, injected status. A fault that does not end the request falls through to the
    // normal answer.
    if (auto fault = faults.Take(req.method, req.path)) {
      if (fault->gathering && !gather(*fault)) {
        res.status = 500;
        res.set_content(jsonText({{"message", "not sent side by side"}}), "application/json");
        return 500;
      }
      if (fault->before) fault->before();
      if (fault->delay.count() > 0) {
        std::unique_lock lock(stop_mu);
        // Waiting on the condition instead of sleeping lets Stop end a long delay at once. The
        // connection is then dropped without an answer.
        if (stop_cv.wait_for(lock, fault->delay, [&] { return stopping; })) {
          DropCurrentConnection();
          return 0;
        }
      }
      if (fault->close_connection) {
        DropCurrentConnection();
        return 0;
      }
      // A negative value means no reset, while 0 is a real limit. The request goes on, since there
      // has to be an answer to cut off.
      if (fault->reset_after_bytes >= 0) {
        ResetCurrentConnectionAfter(static_cast<size_t>(fault->reset_after_bytes));
      }
      if (fault->status != 0) {
        // The request takes effect although the client is told otherwise: a task can be created
        // while the answer says 503, so a repeated request then meets the changed data.
        if (fault->act_first) {
          try {
            (void)route(req);
          } catch (const std::exception&) {
            // Whatever the request came to, the client sees only the injected answer.
          }
        }
        res.status = fault->status;
        for (const auto& [k, v] : fault->headers) res.set_header(k, v);
        res.set_content(
            fault->body.empty() ? jsonText({{"message", "injected failure"}}) : fault->body,
            "application/json");
        return fault->status;
      }
    }
    Reply reply;
    try {
      reply = route(req);
    } catch (const ApiError& e) {
      // The message is written after the extra members are copied, so it wins over a member of the
      // same name there.
      nlohmann::json body = e.extra;
      body["message"] = e.what();
      reply = Reply{.status = e.status, .body = body};
    } catch (const std::exception& e) {
      reply =
          Reply{.status = 500, .body = {{"message", fmt::format("internal error: {}", e.what())}}};
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // A handler that sets content_type answers with raw_body as it stands. With an empty one the
    // JSON body is sent.
    if (!reply.content_type.empty()) {
      res.set_content(reply.raw_body, reply.content_type);
    } else {
      res.set_content(jsonText(reply.body), "application/json; charset=utf-8");
    }
    return reply.status;
  }

  Reply route(const httplib::Request& req) {
    std::string_view path = req.path;
    Router* router = &root;
    // The prefix counts only as whole path segments: "/api/v2/labels" becomes "/labels" and
    // "/api/v2" an empty path, while "/api/v20" stays with the root router.
    if (path.starts_with(kAPIPrefix) &&
        (path.size() == kAPIPrefix.size() || path[kAPIPrefix.size()] == '/')) {
      router = &api;
      path.remove_prefix(kAPIPrefix.size());
    }
    const auto match = router->Find(req.method, path);
    if (match.route == nullptr) {
      // A path that exists for other methods gives 405 instead of 404. Both are thrown before the
      // token is looked at.
      if (match.method_not_allowed) ThrowApiError(405, "Method Not Allowed");
      ThrowApiError(404, "Not Found");
    }
    // The handler runs within this call, so it can use pointers and references into the store
    // until its Reply is built. None may be kept beyond it.
    return state.Locked([&](Store& s) {
      // A server without bot users has no such route at all.
      if (router == &api && path.starts_with("/user/bots") && !s.bot_users_available) {
        ThrowApiError(404, "Not Found");
      }
      Call c{.req = req, .store = s, .params = match.params};
      const size_t q = req.target.find('?');
      if (q != std::string::npos) c.query = ParseQuery(std::string_view(req.target).substr(q + 1));
      // The clock is read once per request, so the token's expiry and the times a handler stores
      // are based on the same moment.
      c.now = s.clock.Now();
      if (match.route->authenticated) c.user = authenticate(s, req, *match.route, c.now);
      return match.route->handler(c);
    });
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { Stop(); }

std::expected<void, std::string> Server::Start(const std::string& host, int port) {
  // started is never set back, so a stopped server cannot be started again. A failed bind leaves
  // it false, and Start may then be tried with another port.
  if (impl_->started) return std::unexpected(std::string("the server was already started"));
  int bound = port;
  if (port == 0) {
    // With port 0 the system picks a free port, and the one it picked is what Port and BaseURL
    // report.
    bound = impl_->http.bind_to_any_port(host);
    if (bound < 0) return std::unexpected(fmt::format("cannot listen on {}:0", host));
  } else if (PortInUse(host, port) || !impl_->http.bind_to_port(host, port)) {
    return std::unexpected(fmt::format("cannot listen on {}:{}", host, port));
  }
  impl_->http.WidenBacklog();
  impl_->host = host;
  impl_->port = bound;
  impl_->started = true;
  impl_->thread = std::thread([this] {
    impl_->http.listen_after_bind();
    impl_->listen_returned = true;
  });
  // Stop only takes effect on a running server: wait for the accept loop to start.
  while (!impl_->http.is_running() && !impl_->listen_returned) std::this_thread::yield();
  return {};
}

void Server::Stop() {
  {
    // The flag changes under the mutex, so a delayed request cannot check it, miss the
    // notification and then sleep on.
    std::lock_guard lock(impl_->stop_mu);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  // The thread is joinable only between a successful Start and the first Stop, so calling Stop
  // early or twice does nothing here. The destructor relies on that.
  if (impl_->thread.joinable()) {
    impl_->http.stop();
    impl_->thread.join();
  }
}

std::string Server::BaseURL() const {
  if (impl_->host.find(':') != std::string::npos) {
    return fmt::format("http://[{}]:{}", impl_->host, impl_->port);
  }
  return fmt::format("http://{}:{}", impl_->host, impl_->port);
}

// 0 until Start has succeeded.
int Server::Port() const { return impl_->port; }

// This is the State the handlers work on, so changes made through it show in later answers.
State& Server::Data() { return impl_->state; }

std::vector<LoggedRequest> Server::Requests() const { return impl_->log.All(); }

void Server::ClearRequests() { impl_->log.Clear(); }

// Requests are counted when they arrive, so reaching n does not mean that they have been answered.
bool Server::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->log.WaitFor(n, timeout);
}

int64_t Server::ConnectionCount() const { return impl_->http.Connections(); }

void Server::AddFault(Fault f) { impl_->faults.Add(std::move(f)); }

void Server::ClearFaults() { impl_->faults.Clear(); }

}  // namespace quarn::devserver
