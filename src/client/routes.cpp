/*
 * Works out the permissions to request for the bot from the routes the server offers.
 * Client::Routes fetches the route table, and PermissionsForBot keeps the part of the fixed wish
 * list kWanted that is in it. A server that lacks some groups or actions thus gives a smaller
 * result, not an error.
 */
#include "client/routes.hpp"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "client/client.hpp"

namespace quarn::client {

namespace {

// Holds views and a list that own nothing, which works because kWanted is built in place from
// string literals and lives as long as the program.
struct WantedGroup {
  std::string_view group;
  std::initializer_list<std::string_view> actions;
};

// What the bot does on the server: read and change tasks, their comments, relations,
// assignees and labels; read projects and views; manage labels and Kanban buckets.
const std::array<WantedGroup, 8> kWanted = {{
    {"tasks", {"read_one", "read_all", "create", "update", "position", "read", "update_bulk"}},
    {"projects",
     {"read_one", "read_all", "tasks_by-index", "views_buckets", "views_buckets_create",
      "views_buckets_update", "views_buckets_delete", "views_buckets_tasks",
      "views_buckets_tasks_update", "views_buckets_put", "views_buckets_post",
      "views_buckets_tasks_put"}},
    {"projects_views", {"read_one", "read_all"}},
    {"labels", {"read_one", "read_all", "create", "update", "delete"}},
    {"tasks_comments", {"read_one", "read_all", "create", "update", "delete"}},
    {"tasks_relations", {"create", "delete"}},
    {"tasks_assignees", {"read_all", "create", "delete", "update_bulk"}},
    {"tasks_labels", {"create", "delete", "read_all", "update_bulk"}},
}};

}  // namespace

// If the table has only "labels" with "read_all" and an action not in kWanted, the result is
// "labels" with "read_all" alone.
Permissions PermissionsForBot(const RouteTable& routes) {
  Permissions result;
  for (const auto& wanted : kWanted) {
    auto group = routes.find(std::string(wanted.group));
    // A group the server does not know is skipped whole.
    if (group == routes.end()) continue;
    std::vector<std::string> actions;
    for (std::string_view action : wanted.actions) {
      // Actions keep the order of kWanted, whatever order the table has.
      if (group->second.contains(std::string(action))) actions.emplace_back(action);
    }
    // A group left without actions is omitted, so the result has no empty entries.
    if (!actions.empty()) result.emplace(wanted.group, std::move(actions));
  }
  return result;
}

Result<RouteTable> Client::Routes(const base::Context& ctx) {
  RouteTable routes;
  QUARN_TRY_STATUS(Do(ctx, "GET", "/routes", nullptr, nullptr, &routes));
  return routes;
}

}  // namespace quarn::client
