// Route groups and actions: the vocabulary of token permissions. The server publishes them at
// GET /routes and checks every request made with a limited token against them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/model.hpp"

namespace quarn::devserver {

struct RouteAction {
  std::string group;
  std::string action;
  std::string method;
  std::string path;  // informative only, as the server describes the route
};

// Every group and action this server knows, including each one that quarn's bot asks for.
const std::vector<RouteAction>& KnownRouteActions();

// The route table answered by GET /routes when a test has not replaced it:
// {"group": {"action": {"path": ..., "method": ...}}}.
nlohmann::json DefaultRouteTable();

// Whether permissions hold action in group (names compared exactly).
bool Allows(const Permissions& permissions, std::string_view group, std::string_view action);

}  // namespace quarn::devserver
