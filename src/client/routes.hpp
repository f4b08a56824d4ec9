// The server's route table and the token permissions quarn's bot needs from it.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json_record.hpp"

namespace quarn::client {

// One route as the server describes it; only its action name (the key) is used.
struct RouteDetail {
  std::string Path{};
  std::string Method{};
};
constexpr auto jsonFields(std::type_identity<RouteDetail>) {
  return std::make_tuple(base::Field("path", &RouteDetail::Path),
                         base::Field("method", &RouteDetail::Method));
}

// Action name → route.
using RouteGroup = std::map<std::string, RouteDetail>;
// Route group name → its actions, as "GET /routes" answers.
using RouteTable = std::map<std::string, RouteGroup>;
// Route group → action names, the "permissions" of a token.
using Permissions = std::map<std::string, std::vector<std::string>>;

// The permissions the bot's token asks for, limited to what the server offers: every wanted
// action the server's table has, in the wanted order; a group with none is left out. Group
// and action names are compared exactly.
Permissions PermissionsForBot(const RouteTable& routes);

}  // namespace quarn::client
