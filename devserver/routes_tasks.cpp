// Tasks and what hangs off them: assignees, labels, comments and relations.
#include <fmt/format.h>

#include <algorithm>

#include "devserver/filter.hpp"
#include "devserver/json_body.hpp"
#include "devserver/paging.hpp"
#include "devserver/records.hpp"
#include "devserver/routes.hpp"

namespace quarn::devserver {

namespace {

using nlohmann::json;

// True for an empty string as well as for one made of spaces, tabs and line breaks only.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The expansion is taken from the request here, so creating and patching a task honour it just as
// reading one does.
Reply taskReply(Call& c, const Task& t, int status = 200) {
  return Reply{.status = status, .body = TaskJSON(c.store, t, c.Expands("buckets"))};
}

Reply listTasks(Call& c) {
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  // The filter is parsed before any task is looked at, so a malformed one gives 400 with the
  // parser's message even in a project without tasks.
  const auto filter = ParseFilter(c.Param("filter"));
  if (!filter) ThrowApiError(400, filter.error());
  const bool expand = c.Expands("buckets");
  const PageRequest page = ReadPageRequest(c.query);
  std::vector<const Task*> matching;
  // Filtering comes before paging, so pages are cut from the matching tasks alone and no page is
  // short because of tasks the filter dropped.
  for (const Task* t : c.store.TasksOf(p.id)) {
    if (filter->Matches(*t)) matching.push_back(t);
  }
  return Reply{.body = Paginate(matching, page,
                                [&](const Task* t) { return TaskJSON(c.store, *t, expand); })};
}

// An index is counted within a project, unlike a task id, so the search is limited to the tasks of
// the project in the path.
Reply taskByIndex(Call& c) {
  const Project& p = c.store.ReadableProject(c.user, c.Id(0));
  const int64_t index = c.Id(1);
  for (const Task* t : c.store.TasksOf(p.id)) {
    if (t->index == index) return taskReply(c, *t);
  }
  // This throws and so ends the handler, which is why no return follows.
  ThrowApiError(404, "the task does not exist");
}

// A new task gets the next index of its project and a bucket in every Kanban view: the one
// named by bucket_id for that bucket's view, the view's first bucket for the others.
Reply createTask(Call& c) {
  const Project& p = c.store.WritableProject(c.user, c.Id(0));
  const json body = c.Body();
  Task t;
  t.project_id = p.id;
  t.title = TextMember(body, "title").value_or("");
  if (blank(t.title)) ThrowApiError(400, "the task title is required");
  t.description = TextMember(body, "description").value_or("");
  t.done = BoolMember(body, "done").value_or(false);
  t.priority = IntMember(body, "priority").value_or(0);
  t.percent_done = NumberMember(body, "percent_done").value_or(0);
  const int64_t bucket_id = IntMember(body, "bucket_id").value_or(0);
  // A missing bucket, a missing view, a view of another project and a view that is not Kanban all
  // end in the same 400. The view is looked up only when the bucket was found, so the null test on
  // v covers both lookups.
  if (bucket_id != 0) {
    const Bucket* b = c.store.buckets.Find(bucket_id);
    const View* v = b == nullptr ? nullptr : c.store.views.Find(b->view_id);
    if (v == nullptr || v->project_id != p.id || v->view_kind != "kanban") {
      ThrowApiError(400, fmt::format("bucket {} does not belong to a Kanban view of this project",
                                     bucket_id));
    }
    // The requested bucket is entered before PlaceInDefaultBuckets runs below, so that the task
    // already has its place in this view when the defaults are handed out.
    t.buckets[v->id] = b->id;
  }
  // The index is asked for only after the input checks, so a refused request never gets as far as
  // NextIndex.
  t.index = c.store.NextIndex(p.id);
  t.created = t.updated = c.now;
  // A task can be created already done, and then its completion time is its creation time.
  if (t.done) t.done_at = c.now;
  t.created_by = c.user;
  c.store.PlaceInDefaultBuckets(t);
  const int64_t id = c.store.tasks.Insert(std::move(t));
  return taskReply(c, *c.store.tasks.Find(id), 201);
}

Reply getTask(Call& c) { return taskReply(c, c.store.ReadableTask(c.user, c.Id(0))); }

// A JSON merge patch of title, description, done and priority; null clears a field (the title
// cannot be cleared). Other members are ignored.
Reply updateTask(Call& c) {
  // A reference to the stored task, so whatever is assigned to t is a change to the store.
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const json body = c.Body();
  // The changes are made on a copy and assigned back at the end. If a check or a member of the
  // wrong type throws on the way, the stored task keeps all its old values instead of a part of
  // the patch.
  Task next = t;
  if (HasMember(body, "title")) {
    next.title = TextMember(body, "title").value_or("");
    if (blank(next.title)) ThrowApiError(400, "the task title cannot be empty");
  }
  if (HasMember(body, "description")) {
    next.description = TextMember(body, "description").value_or("");
  }
  // HasMember tells an absent member from a null one: {"priority": null} sets the priority to 0,
  // while {} leaves it alone.
  if (HasMember(body, "priority")) next.priority = IntMember(body, "priority").value_or(0);
  if (HasMember(body, "done")) next.done = BoolMember(body, "done").value_or(false);
  // The completion time is set only on the change from open to done, so patching done to true on a
  // finished task keeps the first time. This needs the old value, which t still holds at this
  // point.
  if (next.done && !t.done) next.done_at = c.now;
  // Reopening a task clears the time, so an open task that has been patched carries no done_at.
  if (!next.done) next.done_at.reset();
  next.updated = c.now;
  t = std::move(next);
  return taskReply(c, t);
}

Reply deleteTask(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  // Copied because t refers to the row erased below, and because the erasing lambda and loop need
  // the id throughout.
  const int64_t id = t.id;
  for (auto& [other_id, other] : c.store.tasks.rows) {
    // Takes the deleted id out of every relation list and drops lists left empty. Deleting task 5
    // turns blocked: [5, 8] into blocked: [8], and removes an entry blocked: [5] altogether. The
    // iterator continues from what erase returns, since the erased one is no longer valid.
    for (auto it = other.related.begin(); it != other.related.end();) {
      std::erase(it->second, id);
      it = it->second.empty() ? other.related.erase(it) : std::next(it);
    }
  }
  std::erase_if(c.store.comments.rows, [&](const auto& kv) { return kv.second.task_id == id; });
  // The task's own row goes last, once no relation or comment refers to it.
  c.store.tasks.rows.erase(id);
  return Reply{.body = json{{"message", "the task was deleted"}}};
}

Reply listAssignees(Call& c) {
  const Task& t = c.store.ReadableTask(c.user, c.Id(0));
  std::vector<const User*> users;
  // The task stores user ids only. An id without a user is skipped, and the rest keep the order in
  // which they were assigned.
  for (int64_t id : t.assignees) {
    if (const User* u = c.store.users.Find(id)) users.push_back(u);
  }
  return Reply{.body = Paginate(users, ReadPageRequest(c.query),
                                [](const User* u) { return UserJSON(*u); })};
}

// Only users who can see the task's project can be assigned, each once.
Reply addAssignee(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const json body = c.Body();
  const auto user_id = IntMember(body, "user_id");
  if (!user_id) ThrowApiError(400, "user_id is required");
  const User* u = c.store.users.Find(*user_id);
  if (u == nullptr) ThrowApiError(404, "the user does not exist");
  // This tests the user being assigned, not the caller, whose write permission WritableTask has
  // checked. The project lookup is dereferenced directly, so it depends on every task belonging to
  // an existing project.
  if (!c.store.CanRead(u->id, *c.store.projects.Find(t.project_id))) {
    ThrowApiError(403, "the user does not have access to this task's project");
  }
  if (std::find(t.assignees.begin(), t.assignees.end(), u->id) != t.assignees.end()) {
    ThrowApiError(409, "the user is already assigned to this task");
  }
  t.assignees.push_back(u->id);
  t.updated = c.now;
  return Reply{.status = 201, .body = json{{"user_id", u->id}, {"created", FormatTime(c.now)}}};
}

Reply removeAssignee(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const int64_t user_id = c.Id(1);
  // std::erase returns how many entries it removed, so 0 means the user was not assigned. The
  // throw then comes before the updated time changes.
  if (std::erase(t.assignees, user_id) == 0)
    ThrowApiError(404, "the user is not assigned to this task");
  t.updated = c.now;
  return Reply{.body = json{{"message", "the assignee was removed"}}};
}

Reply listTaskLabels(Call& c) {
  const Task& t = c.store.ReadableTask(c.user, c.Id(0));
  std::vector<const Label*> labels;
  // Label ids that no longer lead to a label are skipped rather than reported.
  for (int64_t id : t.labels) {
    if (const Label* l = c.store.labels.Find(id)) labels.push_back(l);
  }
  return Reply{.body = Paginate(labels, ReadPageRequest(c.query),
                                [&](const Label* l) { return LabelJSON(c.store, *l); })};
}

Reply addTaskLabel(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const json body = c.Body();
  const auto label_id = IntMember(body, "label_id");
  if (!label_id) ThrowApiError(400, "label_id is required");
  const Label* l = c.store.labels.Find(*label_id);
  if (l == nullptr) ThrowApiError(404, "the label does not exist");
  // Write permission on the task does not by itself let the caller attach a label: the label must
  // be visible to the caller too.
  if (!c.store.LabelVisible(c.user, *l)) ThrowApiError(403, "you do not have access to this label");
  if (std::find(t.labels.begin(), t.labels.end(), l->id) != t.labels.end()) {
    ThrowApiError(409, "the label is already attached to this task");
  }
  t.labels.push_back(l->id);
  t.updated = c.now;
  return Reply{.status = 201, .body = json{{"label_id", l->id}, {"created", FormatTime(c.now)}}};
}

Reply removeTaskLabel(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const int64_t label_id = c.Id(1);
  // Only the link is removed. The label's own row stays in the store, as do its links to other
  // tasks.
  if (std::erase(t.labels, label_id) == 0)
    ThrowApiError(404, "the label is not attached to this task");
  t.updated = c.now;
  return Reply{.body = json{{"message", "the label was removed from the task"}}};
}

Reply listComments(Call& c) {
  const Task& t = c.store.ReadableTask(c.user, c.Id(0));
  std::vector<const Comment*> comments;
  // Comments have a table of their own and point to their task, so they are found by scanning it,
  // not through the task.
  for (const auto& [id, cm] : c.store.comments.rows) {
    if (cm.task_id == t.id) comments.push_back(&cm);
  }
  return Reply{.body = Paginate(comments, ReadPageRequest(c.query),
                                [&](const Comment* cm) { return CommentJSON(c.store, *cm); })};
}

Reply addComment(Call& c) {
  // Posting takes write permission, while listing takes only read. The task is const here because
  // a comment does not change its updated time.
  const Task& t = c.store.WritableTask(c.user, c.Id(0));
  const json body = c.Body();
  Comment cm;
  cm.task_id = t.id;
  cm.author_id = c.user;
  cm.comment = TextMember(body, "comment").value_or("");
  if (blank(cm.comment)) ThrowApiError(400, "the comment is required");
  cm.created = cm.updated = c.now;
  const int64_t id = c.store.comments.Insert(std::move(cm));
  return Reply{.status = 201, .body = CommentJSON(c.store, *c.store.comments.Find(id))};
}

// Relations come in pairs: "A blocked B" also records "B blocking A", and so on.
Reply addRelation(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  const json body = c.Body();
  const auto other_id = IntMember(body, "other_task_id");
  if (!other_id) ThrowApiError(400, "other_task_id is required");
  const std::string kind = TextMember(body, "relation_kind").value_or("");
  if (kind.empty()) ThrowApiError(400, "relation_kind is required");
  // The caller needs write permission on the task in the path, but only read permission on the
  // other one, although both get a new updated time.
  Task& other = c.store.ReadableTask(c.user, *other_id);
  c.store.Relate(t, kind, other);
  t.updated = other.updated = c.now;
  return Reply{.status = 201,
               .body = json{{"task_id", t.id},
                            {"other_task_id", other.id},
                            {"relation_kind", kind},
                            {"created_by", UserJSON(*c.store.users.Find(c.user))},
                            {"created", FormatTime(c.now)}}};
}

Reply removeRelation(Call& c) {
  Task& t = c.store.WritableTask(c.user, c.Id(0));
  // The kind is the path's second parameter and is read as text, whereas the two around it are
  // numeric ids.
  const std::string kind = c.params.at(1);
  const int64_t other_id = c.Id(2);
  // Looked up before anything is erased, so an unknown kind gives 400 and leaves both tasks
  // unchanged.
  const auto inverse = Store::InverseRelation(kind);
  if (!inverse) ThrowApiError(400, fmt::format("unknown relation kind \"{}\"", kind));
  auto it = t.related.find(kind);
  // The test also does the removal: the erase runs only when the task has relations of this kind,
  // and a result of 0 means the other task was not among them.
  if (it == t.related.end() || std::erase(it->second, other_id) == 0) {
    ThrowApiError(404, "the task relation does not exist");
  }
  // Empty lists are dropped, so a kind is present in the map only while it has tasks, as in
  // deleteTask.
  if (it->second.empty()) t.related.erase(it);
  // Removes the other half of the pair. Taking "blocked" 9 from task 4 also takes 4 from the
  // "blocking" list of task 9. A missing task or a missing reverse entry is passed over, since the
  // caller's side has already been removed.
  if (Task* other = c.store.tasks.Find(other_id)) {
    if (auto back = other->related.find(*inverse); back != other->related.end()) {
      std::erase(back->second, t.id);
      if (back->second.empty()) other->related.erase(back);
    }
    other->updated = c.now;
  }
  t.updated = c.now;
  return Reply{.body = json{{"message", "the task relation was deleted"}}};
}

}  // namespace

// Lookup by index is guarded by projects and tasks_by-index, not by a tasks permission, so a
// limited token needs that one separately. In the last route the parameters are the task, the
// relation kind and the other task, in the order removeRelation reads them.
void AddTaskRoutes(Router& api) {
  api.Add("GET", "/projects/{}/tasks", "tasks", "read_all", listTasks);
  api.Add("POST", "/projects/{}/tasks", "tasks", "create", createTask);
  api.Add("GET", "/projects/{}/tasks/by-index/{}", "projects", "tasks_by-index", taskByIndex);
  api.Add("GET", "/tasks/{}", "tasks", "read_one", getTask);
  api.Add("PATCH", "/tasks/{}", "tasks", "update", updateTask);
  api.Add("DELETE", "/tasks/{}", "tasks", "delete", deleteTask);
  api.Add("GET", "/tasks/{}/assignees", "tasks_assignees", "read_all", listAssignees);
  api.Add("POST", "/tasks/{}/assignees", "tasks_assignees", "create", addAssignee);
  api.Add("DELETE", "/tasks/{}/assignees/{}", "tasks_assignees", "delete", removeAssignee);
  api.Add("GET", "/tasks/{}/labels", "tasks_labels", "read_all", listTaskLabels);
  api.Add("POST", "/tasks/{}/labels", "tasks_labels", "create", addTaskLabel);
  api.Add("DELETE", "/tasks/{}/labels/{}", "tasks_labels", "delete", removeTaskLabel);
  api.Add("GET", "/tasks/{}/comments", "tasks_comments", "read_all", listComments);
  api.Add("POST", "/tasks/{}/comments", "tasks_comments", "create", addComment);
  api.Add("POST", "/tasks/{}/relations", "tasks_relations", "create", addRelation);
  api.Add("DELETE", "/tasks/{}/relations/{}/{}", "tasks_relations", "delete", removeRelation);
}

}  // namespace quarn::devserver
