/*
 * Reads, creates and shares projects and lists their views. The project list goes through the
 * paging loop and its limits; the other calls make one request each and decode the answer into a
 * local value that is returned on success.
 */
#include <fmt/format.h>

#include "client/client.hpp"
#include "client/paging.hpp"

namespace quarn::client {

Result<std::vector<Project>> Client::ListProjects(const base::Context& ctx) {
  // Collects all pages, 50 projects at a time, so a failure on a later page fails the whole call
  // and no partial list is returned.
  return doListAll<Project>(*this, ctx, "/projects");
}

Result<Project> Client::GetProject(const base::Context& ctx, int64_t id) {
  Project out;
  QUARN_TRY_STATUS(Do(ctx, "GET", fmt::format("/projects/{}", id), nullptr, nullptr, &out));
  return out;
}

Result<Project> Client::CreateProject(const base::Context& ctx, const Project& p) {
  Project out;
  QUARN_TRY_STATUS(Do(ctx, "POST", "/projects", nullptr, p, &out));
  return out;
}

Result<ProjectUser> Client::ShareProjectWithUser(const base::Context& ctx, int64_t projectID,
                                                 const ProjectUser& share) {
  ProjectUser out;
  QUARN_TRY_STATUS(
      Do(ctx, "POST", fmt::format("/projects/{}/users", projectID), nullptr, share, &out));
  return out;
}

Result<std::vector<ProjectView>> Client::ListProjectViews(const base::Context& ctx,
                                                          int64_t projectID) {
  // One request without page parameters: TotalPages is not looked at, and no ListBudget applies
  // here.
  Paginated<ProjectView> page;
  if (auto st =
          Do(ctx, "GET", fmt::format("/projects/{}/views", projectID), nullptr, nullptr, &page);
      !st) {
    return output::Fail(std::move(st.error()));
  }
  // Null entries are dropped, so the result may be shorter than the list the server sent.
  return presentItems(page.Items);
}

}  // namespace quarn::client
