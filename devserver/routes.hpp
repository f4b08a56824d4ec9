// The server's routes, one file per resource. Routes under /api/v2 are registered without that
// prefix; root routes (the OAuth authorization page) with their full path.
#pragma once

#include "devserver/router.hpp"

namespace quarn::devserver {

void AddAuthRoutes(Router& api, Router& root);  // info, routes, login, OAuth, user, bots, tokens
void AddProjectRoutes(Router& api);             // projects, shares, views, buckets, moves
void AddTaskRoutes(Router& api);                // tasks, assignees, labels, comments, relations
void AddLabelRoutes(Router& api);

}  // namespace quarn::devserver
