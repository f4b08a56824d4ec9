// Matching a request to one of the server's routes. A pattern is a path whose "{}" segments
// match any one segment, handed to the handler in order. Each authenticated route names the
// route group and action that a limited token must hold to use it; routes without a group are
// open to every valid token.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/query.hpp"
#include "devserver/store.hpp"

namespace quarn::devserver {

struct Call {
  const httplib::Request& req;
  Store& store;
  std::vector<std::string> params{};  // the "{}" segments of the path, in order
  Query query{};                      // the decoded query of the URL
  int64_t user = 0;                   // the caller; 0 on public routes
  Time now{};

  // The first value of the query parameter name; empty when absent.
  std::string Param(std::string_view name) const;
  // params[i] as an id; 400 when it is not a decimal 64-bit integer.
  int64_t Id(size_t i) const;
  // The request body as a JSON object (400 otherwise).
  nlohmann::json Body() const;
  // Whether the query asks to expand name (e.g. "buckets"); 400 for a value the server does
  // not know.
  bool Expands(std::string_view name) const;
};

struct Reply {
  int status = 200;
  nlohmann::json body{};  // sent as JSON unless raw_body or content_type is set
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string raw_body{};
  std::string content_type{};
};

using Handler = std::function<Reply(Call&)>;

struct Route {
  std::string method{};
  std::vector<std::string> segments{};
  std::string group{};  // empty: any valid token
  std::string action{};
  bool authenticated = true;
  Handler handler{};
};

class Router {
 public:
  void Add(std::string method, std::string_view pattern, std::string group, std::string action,
           Handler handler);
  void AddPublic(std::string method, std::string_view pattern, Handler handler);

  struct Match {
    const Route* route = nullptr;     // null when nothing matched
    bool method_not_allowed = false;  // the path matched, with another method
    std::vector<std::string> params{};
  };
  Match Find(std::string_view method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace quarn::devserver
