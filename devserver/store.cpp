/*
 * Checks access, orders views and buckets, places tasks and pairs relations over the in-memory
 * tables. The checks build on one another: ProjectPermission works out a level, ReadableProject
 * turns a missing row or level into 404 or 403, and the writable and admin variants ask more of
 * the project it returned. Lookups hand out pointers and references into map nodes, which survive
 * inserts but not the erasure of their row, so callers must be done with them before State's lock
 * is released.
 */
#include "devserver/store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "devserver/json_body.hpp"
#include "devserver/permissions.hpp"
#include "devserver/pkce.hpp"

namespace quarn::devserver {

Store::Store() : route_table(DefaultRouteTable()) {}

const User* Store::FindUserByName(std::string_view username) const {
  for (const auto& [id, u] : users.rows) {
    if (u.username == username) return &u;
  }
  return nullptr;
}

// Matches the text alone and does not look at expires_at, so a caller that cares about expiry
// checks the result.
const Token* Store::FindTokenByText(std::string_view text) const {
  for (const auto& [id, t] : tokens.rows) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

int Store::ProjectPermission(int64_t user, const Project& p) const {
  // A caller id of 0 is kept out, or a project whose owner_id is still 0 would make that caller
  // its admin.
  if (user != 0 && p.owner_id == user) return kPermissionAdmin;
  // Starts below level 0, which CanRead already accepts. With several shares for one user the
  // highest permission counts.
  int best = -1;
  for (const auto& [id, s] : shares.rows) {
    if (s.project_id == p.id && s.user_id == user) best = std::max(best, s.permission);
  }
  return best;
}

Project& Store::ReadableProject(int64_t user, int64_t id) {
  Project* p = projects.Find(id);
  if (p == nullptr) ThrowApiError(404, "the project does not exist");
  if (!CanRead(user, *p)) ThrowApiError(403, "you do not have access to this project");
  return *p;
}

Project& Store::WritableProject(int64_t user, int64_t id) {
  Project& p = ReadableProject(user, id);
  if (ProjectPermission(user, p) < kPermissionReadWrite) {
    ThrowApiError(403, "you may only read this project");
  }
  return p;
}

Project& Store::AdminProject(int64_t user, int64_t id) {
  Project& p = ReadableProject(user, id);
  if (ProjectPermission(user, p) < kPermissionAdmin) {
    ThrowApiError(403, "only the project's owner and admins may do this");
  }
  return p;
}

Task& Store::ReadableTask(int64_t user, int64_t id) {
  Task* t = tasks.Find(id);
  if (t == nullptr) ThrowApiError(404, "the task does not exist");
  const Project* p = projects.Find(t->project_id);
  // A task whose project row is gone answers 403, like one in a hidden project.
  if (p == nullptr || !CanRead(user, *p)) ThrowApiError(403, "you do not have access to this task");
  return *t;
}

Task& Store::WritableTask(int64_t user, int64_t id) {
  Task& t = ReadableTask(user, id);
  // Find cannot return null here: ReadableTask has already refused a task without a project.
  if (ProjectPermission(user, *projects.Find(t.project_id)) < kPermissionReadWrite) {
    ThrowApiError(403, "you may only read this task");
  }
  return t;
}

bool Store::LabelVisible(int64_t user, const Label& l) const {
  // The cheap test comes first; otherwise the tasks are scanned until a readable one carries the
  // label.
  if (l.created_by == user) return true;
  for (const auto& [id, t] : tasks.rows) {
    if (std::find(t.labels.begin(), t.labels.end(), l.id) == t.labels.end()) continue;
    const Project* p = projects.Find(t.project_id);
    if (p != nullptr && CanRead(user, *p)) return true;
  }
  return false;
}

std::vector<const View*> Store::ViewsOf(int64_t project_id) const {
  std::vector<const View*> out;
  for (const auto& [id, v] : views.rows) {
    if (v.project_id == project_id) out.push_back(&v);
  }
  // Rows arrive in id order, and the stable sort keeps that order for equal positions: ids 1, 2, 3
  // at positions 2, 1, 1 come out as 2, 3, 1.
  std::stable_sort(out.begin(), out.end(),
                   [](const View* a, const View* b) { return a->position < b->position; });
  return out;
}

std::vector<const Bucket*> Store::BucketsOf(int64_t view_id) const {
  std::vector<const Bucket*> out;
  for (const auto& [id, b] : buckets.rows) {
    if (b.view_id == view_id) out.push_back(&b);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Bucket* a, const Bucket* b) { return a->position < b->position; });
  return out;
}

std::vector<Task*> Store::TasksOf(int64_t project_id) {
  std::vector<Task*> out;
  for (auto& [id, t] : tasks.rows) {
    if (t.project_id == project_id) out.push_back(&t);
  }
  return out;
}

void Store::PlaceInDefaultBuckets(Task& t) {
  for (const View* v : ViewsOf(t.project_id)) {
    // A bucket the caller has already chosen for this view is kept.
    if (v->view_kind != "kanban" || t.buckets.contains(v->id)) continue;
    const auto bs = BucketsOf(v->id);
    // A view without buckets gets no entry, so the task has no place there.
    if (!bs.empty()) t.buckets[v->id] = bs.front()->id;
  }
}

// Gaps are not filled: indexes 1 and 5 give 6, and a project without tasks gives 1.
int64_t Store::NextIndex(int64_t project_id) const {
  int64_t max = 0;
  for (const auto& [id, t] : tasks.rows) {
    if (t.project_id == project_id) max = std::max(max, t.index);
  }
  return max + 1;
}

std::optional<std::string> Store::InverseRelation(std::string_view kind) {
  // Pairs must be listed in both directions, since Relate looks up just the kind it is given.
  // std::less<> allows the lookup by string_view.
  static const std::map<std::string, std::string, std::less<>> inverse = {
      {"subtask", "parenttask"},     {"parenttask", "subtask"},     {"related", "related"},
      {"duplicateof", "duplicates"}, {"duplicates", "duplicateof"}, {"blocking", "blocked"},
      {"blocked", "blocking"},       {"precedes", "follows"},       {"follows", "precedes"},
      {"copiedfrom", "copiedto"},    {"copiedto", "copiedfrom"},
  };
  auto it = inverse.find(kind);
  if (it == inverse.end()) return std::nullopt;
  return it->second;
}

void Store::Relate(Task& a, const std::string& kind, Task& b) {
  const auto inverse = InverseRelation(kind);
  if (!inverse) ThrowApiError(400, fmt::format("unknown relation kind \"{}\"", kind));
  if (a.id == b.id) ThrowApiError(400, "a task cannot be related to itself");
  // The subscript creates the list when it is missing, so the kind and self checks have to come
  // first.
  auto& list = a.related[kind];
  if (std::find(list.begin(), list.end(), b.id) != list.end()) {
    ThrowApiError(409, "the task relation already exists");
  }
  list.push_back(b.id);
  auto& back = b.related[*inverse];
  // An existing back link is accepted silently; adding it again would list a twice.
  if (std::find(back.begin(), back.end(), a.id) == back.end()) back.push_back(a.id);
}

Token& Store::IssueToken(int64_t owner, std::string title, std::optional<Permissions> permissions,
                         std::optional<Time> expires, TokenOrigin origin) {
  Token t;
  t.text = "tk_" + RandomHex(20);
  t.owner_id = owner;
  t.title = std::move(title);
  t.permissions = std::move(permissions);
  t.expires_at = expires;
  t.created = clock.Now();
  t.origin = origin;
  // t has been moved into the table, so the stored row is fetched again by its id.
  return *tokens.Find(tokens.Insert(std::move(t)));
}

Project& Store::CreateProjectWithDefaultViews(int64_t owner, Project p) {
  const Time now = clock.Now();
  // Drops an id that came with p, so Insert hands out a fresh one.
  p.id = 0;
  p.owner_id = owner;
  p.created = p.updated = now;
  const int64_t id = projects.Insert(std::move(p));
  const std::pair<const char*, const char*> kinds[] = {
      {"List", "list"}, {"Gantt", "gantt"}, {"Table", "table"}, {"Kanban", "kanban"}};
  double position = 1;
  for (const auto& [title, kind] : kinds) {
    View v;
    v.project_id = id;
    v.title = title;
    v.view_kind = kind;
    v.position = position++;
    if (v.view_kind == "kanban") v.bucket_configuration_mode = "manual";
    const int64_t view_id = views.Insert(std::move(v));
    // Compares kind, not v.view_kind, because v has been moved from by now.
    if (std::string_view(kind) != "kanban") continue;
    double bpos = 1;
    for (const char* bt : {"To-Do", "Doing", "Done"}) {
      Bucket b;
      b.view_id = view_id;
      b.title = bt;
      b.position = bpos++;
      b.created = b.updated = now;
      buckets.Insert(std::move(b));
    }
  }
  return *projects.Find(id);
}

}  // namespace quarn::devserver
