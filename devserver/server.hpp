// The development server: a small, real HTTP server for the part of the Kolvano REST API that
// quarn uses, with everything kept in memory. Tests start one in-process on a free loopback port,
// seed it through Data(), point quarn at BaseURL(), and afterwards look at Requests() and the
// state. Faults make it answer badly on purpose.
//
//   quarn::devserver::Server srv;
//   ASSERT_TRUE(srv.Start());
//   auto& d = srv.Data();
//   const int64_t alice = d.AddUser({.username = "alice", .password = "secret"});
//   const std::string token = d.AddToken({.owner_id = alice});
//   const int64_t project = d.AddProject({.title = "Web", .identifier = "WEB", .owner_id = alice});
//   ... run the client against srv.BaseURL() with token ...
//   EXPECT_EQ(srv.Requests().back().path, "/api/v2/projects/1/tasks");
//
// What it serves (below /api/v2 unless noted; ids are decimal 64-bit integers):
//   GET  /info                      public description; frontend_url is SetFrontendURL's
//   POST /login                     {"username","password","totp_passcode","long_token"} →
//   {"token"} GET  /oauth/authorize           at the server root: approves at once, 302 to
//   redirect_uri POST /oauth/token               authorization code + PKCE S256 verifier →
//   {"access_token",…} GET  /routes                    the route table (State::SetRouteTable) GET
//   /user                      the caller GET|POST /user/bots             the caller's bot users
//   GET|POST /tokens                the caller's API tokens; POST mints one for the caller or a bot
//   DELETE /tokens/{id}             revokes a token of the caller or of one of its bots
//   GET|POST /projects, GET /projects/{id}
//   GET|POST /projects/{id}/users   shares
//   GET  /projects/{id}/views, /projects/{id}/views/{view}
//   GET|POST /projects/{id}/views/{view}/buckets
//   PUT  /projects/{id}/views/{view}/buckets/{bucket}/tasks   {"task_id"}: move a task
//   GET|POST /projects/{id}/tasks   list (filter, expand=buckets, paging) and create
//   GET  /projects/{id}/tasks/by-index/{index}
//   GET|PATCH|DELETE /tasks/{id}
//   GET|POST /tasks/{id}/assignees, DELETE /tasks/{id}/assignees/{user}
//   GET|POST /tasks/{id}/labels,    DELETE /tasks/{id}/labels/{label}
//   GET|POST /tasks/{id}/comments
//   POST /tasks/{id}/relations,     DELETE /tasks/{id}/relations/{kind}/{other}
//   GET|POST /labels (GET takes q, a case-insensitive substring), GET /labels/{id}
//
// Every route but the public ones wants "Authorization: Bearer <token>" (401 otherwise). A token
// with a permission map may only use routes whose group and action it holds (403 otherwise):
//   tasks/read_all GET /projects/{id}/tasks     tasks/create POST /projects/{id}/tasks
//   tasks/read_one GET /tasks/{id}              tasks/update PATCH /tasks/{id}
//   tasks/delete DELETE /tasks/{id}             projects/tasks_by-index GET …/tasks/by-index/{i}
//   projects/read_all GET /projects             projects/read_one GET /projects/{id}
//   projects/create POST /projects              projects_users/read_all|create …/users
//   projects_views/read_all|read_one …/views    projects/views_buckets GET …/buckets
//   projects/views_buckets_create POST …/buckets
//   projects/views_buckets_tasks_put PUT …/buckets/{bucket}/tasks
//   tasks_assignees/read_all|create|delete      tasks_labels/read_all|create|delete
//   tasks_comments/read_all|create              tasks_relations/create|delete
//   labels/read_all|create|read_one             tokens/read_all|create   user_bots/read_all|create
//   GET /routes and GET /user are open to every valid token.
// Lists answer {"items","total","page","per_page","total_pages"}. Failures answer a JSON object
// with a "message": 400 for malformed or ill-typed input, 401/403 as above, 404 for unknown ids,
// 409 for repeated assignments, labels, shares and relations. The server never crashes on input.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "devserver/faults.hpp"
#include "devserver/model.hpp"
#include "devserver/request_log.hpp"
#include "devserver/state.hpp"

namespace quarn::devserver {

class Server {
 public:
  Server();
  ~Server();  // stops the server
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts serving on host:port on a thread of its own; port 0 picks a free port. The error
  // says why the address could not be bound. A server starts at most once.
  std::expected<void, std::string> Start(const std::string& host = "127.0.0.1", int port = 0);
  // Stops accepting, ends open connections and waits for the server's threads. Requests held
  // by a delay fault end without an answer. Safe to call more than once.
  void Stop();

  std::string BaseURL() const;  // "http://127.0.0.1:PORT", no trailing slash
  int Port() const;

  // The data and switches; see state.hpp.
  State& Data();

  // Every request received since the last ClearRequests, in order of arrival.
  std::vector<LoggedRequest> Requests() const;
  void ClearRequests();
  // Waits until at least n requests arrived since the last ClearRequests; false on timeout.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  // TCP connections accepted since the start (a keep-alive client reusing one counts once).
  int64_t ConnectionCount() const;

  // Rules are tried in the order added; the first that matches a request and still applies
  // acts on it.
  void AddFault(Fault f);
  void ClearFaults();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarn::devserver
