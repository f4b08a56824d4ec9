/*
 * Checks PermissionsForBot with hand-built route tables: tableOf turns group and action names into
 * the server's form, and results are compared with kAll or a subset of it. The comparison covers
 * the order of actions within a group.
 */
#include "client/routes.hpp"

#include <gtest/gtest.h>

namespace quarn::client {
namespace {

RouteTable tableOf(const std::map<std::string, std::vector<std::string>>& groups) {
  RouteTable table;
  for (const auto& [group, actions] : groups) {
    // Indexing creates the group even when its action list is empty.
    auto& g = table[group];
    for (const auto& action : actions) g[action] = RouteDetail{"/x", "GET"};
  }
  return table;
}

// The full expected answer, in the wanted order; it has to change together with the list
// PermissionsForBot works from.
const Permissions kAll = {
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
};

TEST(PermissionsForBotTest, WantedActionsLimitedToWhatTheServerOffers) {
  // A server that offers everything, plus more, in its own order.
  auto everything = kAll;
  // The front position is lost in tableOf, as RouteGroup sorts its keys (create, delete, position,
  // ...), so kAll's order cannot come from the table.
  everything["tasks"].insert(everything["tasks"].begin(), "delete");
  everything["admin"] = {"read_all"};
  // In "partial group", update, delete and read_all are offered: delete is dropped, and the rest
  // returns as read_all, update.
  struct Case {
    std::string name;
    RouteTable routes;
    Permissions want;
  } cases[] = {
      {"everything", tableOf(everything), kAll},
      {"partial group",
       tableOf({{"tasks", {"update", "delete", "read_all"}}}),
       {{"tasks", {"read_all", "update"}}}},
      {"group without wanted actions", tableOf({{"tasks_relations", {"read_all"}}}), {}},
      {"empty", {}, {}},
      {"unrelated groups", tableOf({{"teams", {"create"}}, {"users", {"read_all"}}}), {}},
      {"names compare exactly", tableOf({{"Tasks", {"read_all"}}, {"labels", {"Create"}}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionsForBot(c.routes), c.want) << c.name;
}

TEST(PermissionsForBotTest, AMissingGroupHasNoKey) {
  auto all = kAll;
  all.erase("tasks_relations");
  auto got = PermissionsForBot(tableOf(all));
  // Eight groups in kAll less the erased one.
  EXPECT_EQ(got.size(), 7u);
  EXPECT_FALSE(got.contains("tasks_relations"));
}

}  // namespace
}  // namespace quarn::client
