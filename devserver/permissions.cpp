/*
 * Holds one fixed table of route groups and actions and answers questions around it.
 * DefaultRouteTable reshapes the table into nested JSON, group first and then action, while Allows
 * looks only at the permissions it is given and does not consult the table. A group or action name
 * unknown to the table is therefore still allowed if the permissions list it. The table is built
 * once and shared read-only, so an entry added to it shows up in the default JSON without further
 * work.
 */
#include "devserver/permissions.hpp"

#include <algorithm>

namespace quarn::devserver {

const std::vector<RouteAction>& KnownRouteActions() {
  // Initialised once, on the first call, even when several threads arrive together; the returned
  // reference stays valid for the rest of the run. Each pair of group and action must be unique,
  // while a method and path may repeat: POST on a single bucket is listed both as
  // views_buckets_update and as views_buckets_post, so a route cannot be mapped back to one action
  // from this table.
  static const std::vector<RouteAction> actions = {
      {"tasks", "read_one", "GET", "/api/v2/tasks/:task"},
      {"tasks", "read_all", "GET", "/api/v2/projects/:project/tasks"},
      {"tasks", "create", "POST", "/api/v2/projects/:project/tasks"},
      {"tasks", "update", "PATCH", "/api/v2/tasks/:task"},
      {"tasks", "delete", "DELETE", "/api/v2/tasks/:task"},
      {"tasks", "position", "POST", "/api/v2/tasks/:task/position"},
      {"tasks", "read", "GET", "/api/v2/tasks"},
      {"tasks", "update_bulk", "POST", "/api/v2/tasks/bulk"},
      {"projects", "read_one", "GET", "/api/v2/projects/:project"},
      {"projects", "read_all", "GET", "/api/v2/projects"},
      {"projects", "create", "POST", "/api/v2/projects"},
      {"projects", "tasks_by-index", "GET", "/api/v2/projects/:project/tasks/by-index/:index"},
      {"projects", "views_buckets", "GET", "/api/v2/projects/:project/views/:view/buckets"},
      {"projects", "views_buckets_create", "POST", "/api/v2/projects/:project/views/:view/buckets"},
      {"projects", "views_buckets_update", "POST",
       "/api/v2/projects/:project/views/:view/buckets/:bucket"},
      {"projects", "views_buckets_delete", "DELETE",
       "/api/v2/projects/:project/views/:view/buckets/:bucket"},
      {"projects", "views_buckets_tasks", "GET",
       "/api/v2/projects/:project/views/:view/buckets/:bucket/tasks"},
      {"projects", "views_buckets_tasks_update", "POST",
       "/api/v2/projects/:project/views/:view/buckets/:bucket/tasks"},
      {"projects", "views_buckets_put", "PUT", "/api/v2/projects/:project/views/:view/buckets"},
      {"projects", "views_buckets_post", "POST",
       "/api/v2/projects/:project/views/:view/buckets/:bucket"},
      {"projects", "views_buckets_tasks_put", "PUT",
       "/api/v2/projects/:project/views/:view/buckets/:bucket/tasks"},
      {"projects_views", "read_one", "GET", "/api/v2/projects/:project/views/:view"},
      {"projects_views", "read_all", "GET", "/api/v2/projects/:project/views"},
      {"projects_users", "read_all", "GET", "/api/v2/projects/:project/users"},
      {"projects_users", "create", "POST", "/api/v2/projects/:project/users"},
      {"labels", "read_one", "GET", "/api/v2/labels/:label"},
      {"labels", "read_all", "GET", "/api/v2/labels"},
      {"labels", "create", "POST", "/api/v2/labels"},
      {"labels", "update", "POST", "/api/v2/labels/:label"},
      {"labels", "delete", "DELETE", "/api/v2/labels/:label"},
      {"tasks_comments", "read_one", "GET", "/api/v2/tasks/:task/comments/:comment"},
      {"tasks_comments", "read_all", "GET", "/api/v2/tasks/:task/comments"},
      {"tasks_comments", "create", "POST", "/api/v2/tasks/:task/comments"},
      {"tasks_comments", "update", "POST", "/api/v2/tasks/:task/comments/:comment"},
      {"tasks_comments", "delete", "DELETE", "/api/v2/tasks/:task/comments/:comment"},
      {"tasks_relations", "create", "POST", "/api/v2/tasks/:task/relations"},
      {"tasks_relations", "delete", "DELETE",
       "/api/v2/tasks/:task/relations/:relation_kind/:other_task"},
      {"tasks_assignees", "read_all", "GET", "/api/v2/tasks/:task/assignees"},
      {"tasks_assignees", "create", "POST", "/api/v2/tasks/:task/assignees"},
      {"tasks_assignees", "delete", "DELETE", "/api/v2/tasks/:task/assignees/:user"},
      {"tasks_assignees", "update_bulk", "POST", "/api/v2/tasks/:task/assignees/bulk"},
      {"tasks_labels", "create", "POST", "/api/v2/tasks/:task/labels"},
      {"tasks_labels", "delete", "DELETE", "/api/v2/tasks/:task/labels/:label"},
      {"tasks_labels", "read_all", "GET", "/api/v2/tasks/:task/labels"},
      {"tasks_labels", "update_bulk", "POST", "/api/v2/tasks/:task/labels/bulk"},
      {"tokens", "read_all", "GET", "/api/v2/tokens"},
      {"tokens", "create", "POST", "/api/v2/tokens"},
      {"tokens", "delete", "DELETE", "/api/v2/tokens/:token"},
      {"user_bots", "read_all", "GET", "/api/v2/user/bots"},
      {"user_bots", "create", "POST", "/api/v2/user/bots"},
  };
  return actions;
}

nlohmann::json DefaultRouteTable() {
  nlohmann::json table = nlohmann::json::object();
  for (const auto& a : KnownRouteActions()) {
    // Indexing creates the group's object when its first action arrives, and later actions join
    // it. A second entry with the same group and action would silently replace the first. For
    // example, table["tasks"]["read_one"] gets the path /api/v2/tasks/:task and the method GET.
    table[a.group][a.action] = {{"path", a.path}, {"method", a.method}};
  }
  return table;
}

bool Allows(const Permissions& permissions, std::string_view group, std::string_view action) {
  // The map is keyed by std::string and has no lookup by view, hence the copy. A group that is
  // absent grants nothing, and neither does one with an empty list.
  const auto it = permissions.find(std::string(group));
  if (it == permissions.end()) return false;
  return std::find(it->second.begin(), it->second.end(), action) != it->second.end();
}

}  // namespace quarn::devserver
