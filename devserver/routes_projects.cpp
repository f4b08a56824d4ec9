// Projects, their shares, views and buckets, and moving a task between buckets.
#include <fmt/format.h>

#include <algorithm>

#include "devserver/json_body.hpp"
#include "devserver/paging.hpp"
#include "devserver/records.hpp"
#include "devserver/routes.hpp"

namespace quarn::devserver {

namespace {

using nlohmann::json;

// The limit is inclusive: createProject accepts an identifier of size 10 and refuses one of size
// 11.
constexpr size_t kMaxIdentifierLength = 10;

Reply listProjects(Call& c) {
  std::vector<const Project*> visible;
  for (const auto& [id, p] : c.store.projects.rows) {
    if (c.store.CanRead(c.user, p)) visible.push_back(&p);
  }
  // Equal positions are common, since createProject stores 0 when none is given. A stable sort
  // keeps such projects in row order, so they do not swap places between one page request and the
  // next.
  std::stable_sort(visible.begin(), visible.end(),
                   [](const Project* a, const Project* b) { return a->position < b->position; });
  return Reply{.body = Paginate(visible, ReadPageRequest(c.query),
                                [&](const Project* p) { return ProjectJSON(c.store, *p); })};
}

Reply getProject(Call& c) {
  // The lookup and the permission check both lie in ReadableProject, whose result is used here
  // without a further test.
  return Reply{.body = ProjectJSON(c.store, c.store.ReadableProject(c.user, c.Id(0)))};
}

// A new project belongs to its creator and comes with the views every new project gets.
Reply createProject(Call& c) {
  const json body = c.Body();
  Project p;
  p.title = TextMember(body, "title").value_or("");
  if (p.title.find_first_not_of(" \t\r\n") == std::string::npos) {
    ThrowApiError(400, "the project title is required");
  }
  p.description = TextMember(body, "description").value_or("");
  p.identifier = TextMember(body, "identifier").value_or("");
  if (p.identifier.size() > kMaxIdentifierLength) {
    ThrowApiError(400, fmt::format("the project identifier may have at most {} characters",
                                   kMaxIdentifierLength));
  }
  // Projects without an identifier are left out of the uniqueness check, so there can be many of
  // them. The comparison is exact, so "AB" and "ab" count as different, and it runs over every
  // project in the store, not just those the caller can read.
  if (!p.identifier.empty()) {
    for (const auto& [id, other] : c.store.projects.rows) {
      if (other.identifier == p.identifier) {
        ThrowApiError(409, "a project with this identifier already exists");
      }
    }
  }
  // A parent id of 0 stands for no parent, and an omitted or null member gives the same.
  p.parent_project_id = IntMember(body, "parent_project_id").value_or(0);
  // Called for its check alone, with the result dropped: placing a project under a parent takes
  // write permission on that parent.
  if (p.parent_project_id != 0) c.store.WritableProject(c.user, p.parent_project_id);
  p.position = NumberMember(body, "position").value_or(0);
  // p is moved into the store here, so the reply has to use the returned reference to the stored
  // project.
  const Project& created = c.store.CreateProjectWithDefaultViews(c.user, std::move(p));
  return Reply{.status = 201, .body = ProjectJSON(c.store, created)};
}

Reply listShares(Call& c) {
  // Reading the project is enough to see who shares it, while shareProject asks for admin
  // permission.
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  std::vector<const Share*> shares;
  for (const auto& [id, s] : c.store.shares.rows) {
    if (s.project_id == p.id) shares.push_back(&s);
  }
  return Reply{.body = Paginate(shares, ReadPageRequest(c.query),
                                [&](const Share* s) { return ShareJSON(c.store, *s); })};
}

// Sharing needs admin permission; a user can hold one share of a project.
Reply shareProject(Call& c) {
  const Project& p = c.store.AdminProject(c.user, c.Id(0));
  const json body = c.Body();
  const std::string username = TextMember(body, "username").value_or("");
  if (username.empty()) ThrowApiError(400, "username is required");
  // An omitted permission means read. The range is tested while the value is still 64 bits wide,
  // so the later cast to int cannot turn a huge number into a valid permission.
  const int64_t permission = IntMember(body, "permission").value_or(kPermissionRead);
  if (permission < kPermissionRead || permission > kPermissionAdmin) {
    ThrowApiError(400, fmt::format("invalid permission {}: expected 0, 1 or 2", permission));
  }
  const User* u = c.store.FindUserByName(username);
  if (u == nullptr) ThrowApiError(404, "the user does not exist");
  // The owner is refused a share, which keeps the owner's access apart from the rows in shares.
  if (u->id == p.owner_id) ThrowApiError(409, "the user owns this project");
  // An existing share is not updated by a second request: whatever permission it asks for, the
  // answer is 409 and the stored permission stays as it was.
  for (const auto& [id, s] : c.store.shares.rows) {
    if (s.project_id == p.id && s.user_id == u->id) {
      ThrowApiError(409, "the user already has access to this project");
    }
  }
  Share sh;
  sh.project_id = p.id;
  sh.user_id = u->id;
  sh.permission = static_cast<int>(permission);
  sh.created = c.now;
  const int64_t id = c.store.shares.Insert(sh);
  return Reply{.status = 201, .body = ShareJSON(c.store, *c.store.shares.Find(id))};
}

Reply listViews(Call& c) {
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  return Reply{.body = Paginate(c.store.ViewsOf(p.id), ReadPageRequest(c.query),
                                [](const View* v) { return ViewJSON(*v); })};
}

// Ties a view id to the project whose permission the caller has already passed. If view 7 belongs
// to project 2, asking for it under project 1 gives the same 404 as a view that does not exist, so
// callers must pass the project they checked.
const View& viewOf(Call& c, const Project& p, int64_t view_id) {
  const View* v = c.store.views.Find(view_id);
  if (v == nullptr || v->project_id != p.id) ThrowApiError(404, "the view does not exist");
  return *v;
}

// Builds on viewOf, so a view that is missing or belongs to another project gives 404 before its
// kind is looked at. The bucket handlers go through here and can rely on having a Kanban view of
// the right project.
const View& kanbanViewOf(Call& c, const Project& p, int64_t view_id) {
  const View& v = viewOf(c, p, view_id);
  if (v.view_kind != "kanban") ThrowApiError(400, "only Kanban views have buckets");
  return v;
}

Reply getView(Call& c) {
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  return Reply{.body = ViewJSON(viewOf(c, p, c.Id(1)))};
}

Reply listBuckets(Call& c) {
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  const View& v = kanbanViewOf(c, p, c.Id(1));
  return Reply{.body = Paginate(c.store.BucketsOf(v.id), ReadPageRequest(c.query),
                                [](const Bucket* b) { return BucketJSON(*b); })};
}

Reply createBucket(Call& c) {
  const Project& p = c.store.WritableProject(c.user, c.Id(0));
  const View& v = kanbanViewOf(c, p, c.Id(1));
  const json body = c.Body();
  Bucket b;
  b.view_id = v.id;
  b.title = TextMember(body, "title").value_or("");
  if (b.title.find_first_not_of(" \t\r\n") == std::string::npos) {
    ThrowApiError(400, "the bucket title is required");
  }
  // A limit of 0 means unlimited, since moveTask counts tasks only when the limit is above 0.
  b.limit = IntMember(body, "limit").value_or(0);
  if (b.limit < 0) ThrowApiError(400, "the bucket limit cannot be negative");
  // New buckets go to the end. This relies on BucketsOf returning them in order of position, so
  // that back() has the highest: after positions 1, 2 and 5 the new one gets 6, and the first
  // bucket of a view gets 1.
  const auto existing = c.store.BucketsOf(v.id);
  b.position = existing.empty() ? 1 : existing.back()->position + 1;
  b.created = b.updated = c.now;
  const int64_t id = c.store.buckets.Insert(std::move(b));
  return Reply{.status = 201, .body = BucketJSON(*c.store.buckets.Find(id))};
}

// A task sits in one bucket of each Kanban view: putting it into a bucket takes it out of the
// view's other buckets.
Reply moveTask(Call& c) {
  const Project& p = c.store.WritableProject(c.user, c.Id(0));
  const View& v = kanbanViewOf(c, p, c.Id(1));
  const int64_t bucket_id = c.Id(2);
  const Bucket* b = c.store.buckets.Find(bucket_id);
  // The bucket must belong to the view in the path, or the entry written below would pair one
  // view's id with another view's bucket.
  if (b == nullptr || b->view_id != v.id) ThrowApiError(404, "the bucket does not exist");
  const json body = c.Body();
  const auto task_id = IntMember(body, "task_id");
  if (!task_id) ThrowApiError(400, "task_id is required");
  Task* t = c.store.tasks.Find(*task_id);
  // A task of another project gets the same 404 as a missing one, because write permission was
  // checked for this project only.
  if (t == nullptr || t->project_id != p.id)
    ThrowApiError(404, "the task does not exist in this project");
  if (b->limit > 0) {
    // The moving task is left out of the count, so putting it again into a full bucket it already
    // occupies succeeds. With a limit of 3, two other tasks leave room for it, while three others
    // give 412.
    int64_t count = 0;
    for (const auto& [id, other] : c.store.tasks.rows) {
      auto it = other.buckets.find(v.id);
      if (id != t->id && it != other.buckets.end() && it->second == b->id) ++count;
    }
    if (count >= b->limit) ThrowApiError(412, "the bucket's task limit has been reached");
  }
  // The map is keyed by view id, so this one assignment both enters the new bucket and leaves the
  // old one. The task's places in other views are untouched. It comes after the checks, so a
  // refused move changes nothing.
  t->buckets[v.id] = b->id;
  t->updated = c.now;
  return Reply{.body = json{{"task_id", t->id}, {"bucket_id", b->id}, {"project_view_id", v.id}}};
}

}  // namespace

// The third and fourth arguments are the group and action that a token's permissions are checked
// against, so changing them changes which limited tokens can use a route. The {} parts of a path
// are read by position from 0: in moveTask, Id(0) is the project, Id(1) the view and Id(2) the
// bucket.
void AddProjectRoutes(Router& api) {
  api.Add("GET", "/projects", "projects", "read_all", listProjects);
  api.Add("POST", "/projects", "projects", "create", createProject);
  api.Add("GET", "/projects/{}", "projects", "read_one", getProject);
  api.Add("GET", "/projects/{}/users", "projects_users", "read_all", listShares);
  api.Add("POST", "/projects/{}/users", "projects_users", "create", shareProject);
  api.Add("GET", "/projects/{}/views", "projects_views", "read_all", listViews);
  api.Add("GET", "/projects/{}/views/{}", "projects_views", "read_one", getView);
  api.Add("GET", "/projects/{}/views/{}/buckets", "projects", "views_buckets", listBuckets);
  api.Add("POST", "/projects/{}/views/{}/buckets", "projects", "views_buckets_create",
          createBucket);
  api.Add("PUT", "/projects/{}/views/{}/buckets/{}/tasks", "projects", "views_buckets_tasks_put",
          moveTask);
}

}  // namespace quarn::devserver
