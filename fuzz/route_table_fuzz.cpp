// The server's route table, and the bot permissions chosen from it.
#include <algorithm>

#include "base/json_decode.hpp"
#include "client/routes.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quarn::client::RouteTable routes;
  if (!quarn::base::DecodeJson(quarn::fuzz::asText(data, size), routes)) return 0;
  auto perms = quarn::client::PermissionsForBot(routes);
  // Every permission asked for is one the server offers, and no group is asked for empty.
  for (const auto& [group, actions] : perms) {
    auto offered = routes.find(group);
    check(offered != routes.end(), "a permission's group is offered", group);
    check(!actions.empty(), "no group is asked for without actions", group);
    for (const auto& action : actions) {
      check(offered->second.count(action) == 1, "a permission's action is offered", group, action);
      check(std::count(actions.begin(), actions.end(), action) == 1, "an action is asked once",
            group, action);
    }
  }
  (void)quarn::base::EncodeJson(perms);
  return 0;
}
