// Helpers for the development server's own tests: a started server with one person, and a
// small HTTP client that returns status, body and headers of one request.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "devserver/server.hpp"

namespace quarn::devserver::testing {

struct Answer {
  int status = 0;  // 0: the connection ended without an answer
  std::string text{};
  nlohmann::json json{};  // discarded when the body is not JSON
  httplib::Headers headers{};

  std::string Message() const {
    return json.is_object() && json.contains("message") && json["message"].is_string()
               ? json["message"].get<std::string>()
               : std::string();
  }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request on a fresh connection. body is sent as is, with content type application/json,
// when method is POST, PUT or PATCH.
inline Answer Send(const std::string& base_url, const std::string& method, const std::string& path,
                   const std::string& token = "", const std::string& body = "") {
  httplib::Client cli(base_url);
  cli.set_url_encode(false);  // send the path and query as given, as libcurl does
  cli.set_connection_timeout(5);
  cli.set_read_timeout(5);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const char* type = "application/json";
  auto send = [&]() -> httplib::Result {
    if (method == "GET") return cli.Get(path, headers);
    if (method == "POST") return cli.Post(path, headers, body, type);
    if (method == "PUT") return cli.Put(path, headers, body, type);
    if (method == "PATCH") return cli.Patch(path, headers, body, type);
    if (method == "DELETE") return cli.Delete(path, headers);
    ADD_FAILURE() << "unsupported method " << method;
    return cli.Get(path, headers);
  };
  const httplib::Result res = send();
  Answer a;
  if (!res) return a;
  a.status = res->status;
  a.text = res->body;
  a.json = nlohmann::json::parse(res->body, nullptr, false);
  a.headers = res->headers;
  return a;
}

// A running server with one person, alice, who holds a full-access token.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.Start());
    alice = d().AddUser(User{.username = "alice", .password = "secret"});
    alice_token = d().AddToken(Token{.text = "alice-token", .owner_id = alice});
  }

  State& d() { return srv.Data(); }

  Answer Get(const std::string& path, const std::string& token) {
    return Send(srv.BaseURL(), "GET", path, token);
  }
  Answer Post(const std::string& path, const std::string& token, const nlohmann::json& body) {
    return Send(srv.BaseURL(), "POST", path, token, body.dump());
  }
  Answer Do(const std::string& method, const std::string& path, const std::string& token,
            const std::string& body = "") {
    return Send(srv.BaseURL(), method, path, token, body);
  }

  // A project of alice's with a list view and a Kanban view holding the five status buckets.
  void SeedBoard() {
    project = d().AddProject(Project{.title = "Web", .identifier = "WEB", .owner_id = alice});
    list_view = d().AddView(View{.project_id = project, .title = "List", .view_kind = "list"});
    kanban = d().AddView(
        View{.project_id = project, .title = "Board", .view_kind = "kanban", .position = 2});
    double pos = 1;
    for (const char* title : {"Todo", "In Progress", "In Review", "Done", "Scrapped"}) {
      buckets.push_back(
          d().AddBucket(Bucket{.view_id = kanban, .title = title, .position = pos++}));
    }
  }

  Server srv;
  int64_t alice = 0;
  std::string alice_token;
  int64_t project = 0;
  int64_t list_view = 0;
  int64_t kanban = 0;
  std::vector<int64_t> buckets;
};

}  // namespace quarn::devserver::testing
