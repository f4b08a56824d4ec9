// A small loopback HTTP server for client tests that need answers the development server does
// not give (redirects, 204, bodies of any size). It records every request it answers.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn::client::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;

  bool Has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class ScriptedServer {
  // The library listens with a backlog of five; a client that opens eight connections at once
  // (a listing's pages side by side) would have some handshakes dropped and tried a second later.
  class Http : public httplib::Server {
   public:
    void WidenBacklog() { (void)::listen(svr_sock_.load(), SOMAXCONN); }
  };

 public:
  ScriptedServer() {
    // A head and a body written apart would otherwise wait for the client's delayed
    // acknowledgement, some 40 ms on every request after the first of a connection.
    http_.set_tcp_nodelay(true);
    // Runs after the handler has read the body and before the answer is written, so a test
    // that got its answer also sees the request here.
    http_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu_);
      seen_.push_back(SeenRequest{req.method, req.path, req.body, req.headers});
    });
  }
  ~ScriptedServer() {
    http_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Register handlers here before Start.
  httplib::Server& http() { return http_; }

  void Start() {
    port_ = http_.bind_to_any_port("127.0.0.1");
    http_.WidenBacklog();
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // The socket already listens; waiting for the accept loop keeps stop() from racing it.
    while (!http_.is_running()) std::this_thread::yield();
  }
  int Port() const { return port_; }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> Seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  Http http_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
};

}  // namespace quarn::client::testing
