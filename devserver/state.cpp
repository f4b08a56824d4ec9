/*
 * Seeds, changes and reads the server's in-memory data for tests, with the rows kept in a Store
 * behind the mutex mu_. An Add call takes the lock, checks that the rows it refers to exist, fills
 * in what the caller left unset and inserts the row. So rows must be added in order of dependence:
 * users, projects, views, buckets, then tasks and their comments. A bad seed throws
 * std::invalid_argument instead of returning an error. The readers return copies made under the
 * lock, so a result stays valid but does not follow later changes.
 */
#include "devserver/state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "devserver/json_body.hpp"
#include "devserver/store.hpp"

namespace quarn::devserver {

namespace {

// Marked noreturn because callers go on to use the pointer they have just checked. Throwing with
// mu_ held is fine, as the lock_guard releases it on the way out.
[[noreturn]] void badSeed(const std::string& message) { throw std::invalid_argument(message); }

// The caller must hold mu_. An id of 0 gets no special treatment, so callers for which 0 means
// "none" test for it first. For a missing user 7 the message is "unknown user id 7".
template <class T>
void mustExist(const Table<T>& table, int64_t id, const char* what) {
  if (table.Find(id) == nullptr) badSeed(fmt::format("unknown {} id {}", what, id));
}

}  // namespace

State::State() : store_(std::make_unique<Store>()) {}
// Defined here and not in the header because unique_ptr needs the complete Store type to delete
// it.
State::~State() = default;

int64_t State::AddUser(User u) {
  std::lock_guard lock(mu_);
  if (u.username.empty()) badSeed("a user needs a username");
  if (store_->FindUserByName(u.username) != nullptr) {
    badSeed(fmt::format("username \"{}\" is taken", u.username));
  }
  if (u.bot_owner_id != 0) mustExist(store_->users, u.bot_owner_id, "user");
  // Time{} stands for "not given" throughout the Add calls, so a row seeded with exactly that time
  // gets the clock's time instead.
  if (u.created == Time{}) u.created = store_->clock.Now();
  return store_->users.Insert(std::move(u));
}

// Takes no lock of its own, because AddUser locks mu_ and also checks that the owner exists.
int64_t State::AddBot(int64_t owner_id, std::string username, std::string name) {
  User u;
  u.username = std::move(username);
  u.name = std::move(name);
  u.bot_owner_id = owner_id;
  // Has to be refused here: AddUser takes an owner of 0 to mean an ordinary user and would let it
  // through.
  if (owner_id == 0) badSeed("a bot needs an owner");
  return AddUser(std::move(u));
}

// Without a text the store issues the token and makes one up; with a text the row is inserted as
// given, provided no other token has that text. Either way the caller gets the text to send as
// bearer token, not an id.
std::string State::AddToken(Token t) {
  std::lock_guard lock(mu_);
  mustExist(store_->users, t.owner_id, "user");
  if (t.text.empty()) {
    Token& issued =
        store_->IssueToken(t.owner_id, t.title, t.permissions, t.expires_at, TokenOrigin::Seeded);
    return issued.text;
  }
  if (store_->FindTokenByText(t.text) != nullptr) badSeed("token text is taken");
  if (t.created == Time{}) t.created = store_->clock.Now();
  // Copied before the insert, because t is moved from there.
  const std::string text = t.text;
  store_->tokens.Insert(std::move(t));
  return text;
}

int64_t State::AddProject(Project p) {
  std::lock_guard lock(mu_);
  if (p.owner_id != 0) mustExist(store_->users, p.owner_id, "user");
  if (p.parent_project_id != 0) mustExist(store_->projects, p.parent_project_id, "project");
  const Time now = store_->clock.Now();
  if (p.created == Time{}) p.created = now;
  // Follows the row's own created time and not the clock, so a project seeded with just a past
  // created time is not shown as updated today. It must come after created is filled in.
  if (p.updated == Time{}) p.updated = p.created;
  return store_->projects.Insert(std::move(p));
}

int64_t State::AddView(View v) {
  std::lock_guard lock(mu_);
  mustExist(store_->projects, v.project_id, "project");
  if (v.view_kind == "kanban" && v.bucket_configuration_mode.empty()) {
    v.bucket_configuration_mode = "manual";
  }
  return store_->views.Insert(std::move(v));
}

int64_t State::AddBucket(Bucket b) {
  std::lock_guard lock(mu_);
  mustExist(store_->views, b.view_id, "view");
  const Time now = store_->clock.Now();
  if (b.created == Time{}) b.created = now;
  if (b.updated == Time{}) b.updated = b.created;
  return store_->buckets.Insert(std::move(b));
}

// All references are checked before an index is taken or the row inserted, so a refused seed adds
// no task. The steps after that depend on each other: a done task seeded with only created = T
// gets updated = T and from it done_at = T.
int64_t State::AddTask(Task t) {
  std::lock_guard lock(mu_);
  Store& s = *store_;
  const Project* p = s.projects.Find(t.project_id);
  if (p == nullptr) badSeed(fmt::format("unknown project id {}", t.project_id));
  // Both links must hold: with the entry {5: 9} on a task of project 1, view 5 must belong to
  // project 1 and bucket 9 to view 5.
  for (const auto& [view_id, bucket_id] : t.buckets) {
    const View* v = s.views.Find(view_id);
    const Bucket* b = s.buckets.Find(bucket_id);
    if (v == nullptr || v->project_id != t.project_id) {
      badSeed(fmt::format("view {} is not a view of project {}", view_id, t.project_id));
    }
    if (b == nullptr || b->view_id != view_id) {
      badSeed(fmt::format("bucket {} is not a bucket of view {}", bucket_id, view_id));
    }
  }
  for (int64_t u : t.assignees) mustExist(s.users, u, "user");
  for (int64_t l : t.labels) mustExist(s.labels, l, "label");
  // Only the existence of the other tasks is checked, and their own rows are left as they are.
  // AddRelation differs in handing both tasks to Relate.
  for (const auto& [kind, others] : t.related) {
    for (int64_t o : others) mustExist(s.tasks, o, "task");
  }
  if (t.index == 0) t.index = s.NextIndex(t.project_id);
  if (t.created == Time{}) t.created = s.clock.Now();
  if (t.updated == Time{}) t.updated = t.created;
  if (t.done && !t.done_at) t.done_at = t.updated;
  if (t.created_by == 0) t.created_by = p->owner_id;
  s.PlaceInDefaultBuckets(t);
  return s.tasks.Insert(std::move(t));
}

int64_t State::AddLabel(Label l) {
  std::lock_guard lock(mu_);
  if (l.created_by != 0) mustExist(store_->users, l.created_by, "user");
  const Time now = store_->clock.Now();
  if (l.created == Time{}) l.created = now;
  if (l.updated == Time{}) l.updated = l.created;
  return store_->labels.Insert(std::move(l));
}

int64_t State::AddComment(Comment c) {
  std::lock_guard lock(mu_);
  mustExist(store_->tasks, c.task_id, "task");
  mustExist(store_->users, c.author_id, "user");
  const Time now = store_->clock.Now();
  if (c.created == Time{}) c.created = now;
  if (c.updated == Time{}) c.updated = c.created;
  return store_->comments.Insert(std::move(c));
}

void State::AddRelation(int64_t task_id, const std::string& kind, int64_t other_task_id) {
  std::lock_guard lock(mu_);
  Task* a = store_->tasks.Find(task_id);
  Task* b = store_->tasks.Find(other_task_id);
  if (a == nullptr || b == nullptr) badSeed("unknown task in relation");
  // Relate reports problems as ApiError; they are turned into std::invalid_argument so that a bad
  // relation fails like any other bad seed.
  try {
    store_->Relate(*a, kind, *b);
  } catch (const ApiError& e) {
    badSeed(e.what());
  }
}

// The change is applied to a copy, which replaces the stored task only after every check has
// passed, so a throwing callback or a bad reference leaves the task as it was. The callback runs
// with mu_ held; calling a State method that locks would try to take mu_ a second time.
void State::ChangeTask(int64_t task_id, const std::function<void(Task&)>& change) {
  std::lock_guard lock(mu_);
  Store& s = *store_;
  Task* t = s.tasks.Find(task_id);
  if (t == nullptr) badSeed(fmt::format("unknown task id {}", task_id));
  Task next = *t;
  change(next);
  if (next.id != t->id || next.project_id != t->project_id) {
    badSeed("a task keeps its id and project");
  }
  for (const auto& [view_id, bucket_id] : next.buckets) {
    const Bucket* b = s.buckets.Find(bucket_id);
    if (b == nullptr || b->view_id != view_id) {
      badSeed(fmt::format("bucket {} is not a bucket of view {}", bucket_id, view_id));
    }
  }
  for (int64_t u : next.assignees) mustExist(s.users, u, "user");
  for (int64_t l : next.labels) mustExist(s.labels, l, "label");
  for (const auto& [kind, others] : next.related) {
    for (int64_t o : others) mustExist(s.tasks, o, "task");
  }
  // An updated time set by the callback is kept; otherwise the clock's is used. This comes before
  // done_at, which copies it: marking an open task done at time T gives T for both. A task that
  // already has a done_at keeps it, and reopening the task clears it.
  if (next.updated == t->updated) next.updated = s.clock.Now();
  if (next.done && !next.done_at) next.done_at = next.updated;
  if (!next.done) next.done_at.reset();
  *t = std::move(next);
}

int64_t State::ShareProject(int64_t project_id, int64_t user_id, int permission) {
  std::lock_guard lock(mu_);
  mustExist(store_->projects, project_id, "project");
  mustExist(store_->users, user_id, "user");
  Share sh;
  sh.project_id = project_id;
  sh.user_id = user_id;
  sh.permission = permission;
  sh.created = store_->clock.Now();
  return store_->shares.Insert(sh);
}

void State::SetRouteTable(nlohmann::json table) {
  std::lock_guard lock(mu_);
  store_->route_table = std::move(table);
}

void State::SetFrontendURL(std::string url) {
  std::lock_guard lock(mu_);
  store_->frontend_url = std::move(url);
}

void State::SetBotUsersAvailable(bool available) {
  std::lock_guard lock(mu_);
  store_->bot_users_available = available;
}

// Both parts are set under one lock, so a reader holding mu_ cannot see a new error with the old
// description.
void State::SetOAuthDenial(std::string error, std::string description) {
  std::lock_guard lock(mu_);
  store_->oauth_error = std::move(error);
  store_->oauth_error_description = std::move(description);
}

// The id is stored without a lookup, unlike in the Add calls.
void State::SetOAuthUser(int64_t user_id) {
  std::lock_guard lock(mu_);
  store_->oauth_user_id = user_id;
}

// These three go directly to the clock without taking mu_, so a ChangeTask callback can call
// Now(). Moving the clock leaves times already stored on rows unchanged.
void State::SetNow(Time t) { store_->clock.Set(t); }
void State::Advance(std::chrono::seconds d) { store_->clock.Advance(d); }
Time State::Now() const { return store_->clock.Now(); }

namespace {

// The caller must hold mu_ until this returns, since the row is copied through a pointer into the
// table.
template <class T>
std::optional<T> copyOf(const Table<T>& table, int64_t id) {
  const T* row = table.Find(id);
  if (row == nullptr) return std::nullopt;
  return *row;
}

}  // namespace

std::optional<User> State::FindUser(int64_t id) const {
  std::lock_guard lock(mu_);
  return copyOf(store_->users, id);
}

std::optional<User> State::FindUserByName(const std::string& username) const {
  std::lock_guard lock(mu_);
  const User* u = store_->FindUserByName(username);
  if (u == nullptr) return std::nullopt;
  return *u;
}

std::vector<User> State::Bots(int64_t owner_id) const {
  std::lock_guard lock(mu_);
  std::vector<User> out;
  for (const auto& [id, u] : store_->users.rows) {
    // Ordinary users have a bot_owner_id of 0, so without the second test asking for owner 0 would
    // list them all as bots.
    if (u.bot_owner_id == owner_id && owner_id != 0) out.push_back(u);
  }
  return out;
}

std::optional<Project> State::FindProject(int64_t id) const {
  std::lock_guard lock(mu_);
  return copyOf(store_->projects, id);
}

std::vector<Project> State::Projects() const {
  std::lock_guard lock(mu_);
  std::vector<Project> out;
  for (const auto& [id, p] : store_->projects.rows) out.push_back(p);
  return out;
}

std::vector<View> State::Views(int64_t project_id) const {
  std::lock_guard lock(mu_);
  std::vector<View> out;
  // The store hands out pointers to its own rows; they are copied before the lock is released.
  for (const View* v : store_->ViewsOf(project_id)) out.push_back(*v);
  return out;
}

std::vector<Bucket> State::Buckets(int64_t view_id) const {
  std::lock_guard lock(mu_);
  std::vector<Bucket> out;
  for (const Bucket* b : store_->BucketsOf(view_id)) out.push_back(*b);
  return out;
}

std::optional<Task> State::FindTask(int64_t id) const {
  std::lock_guard lock(mu_);
  return copyOf(store_->tasks, id);
}

std::vector<Task> State::Tasks(int64_t project_id) const {
  std::lock_guard lock(mu_);
  std::vector<Task> out;
  for (const auto& [id, t] : store_->tasks.rows) {
    if (t.project_id == project_id) out.push_back(t);
  }
  return out;
}

// Gives 0 both for an unknown task and for a task that has no bucket in this view, so 0 alone does
// not tell the two apart.
int64_t State::TaskBucket(int64_t task_id, int64_t view_id) const {
  std::lock_guard lock(mu_);
  const Task* t = store_->tasks.Find(task_id);
  if (t == nullptr) return 0;
  auto it = t->buckets.find(view_id);
  return it == t->buckets.end() ? 0 : it->second;
}

std::optional<Label> State::FindLabel(int64_t id) const {
  std::lock_guard lock(mu_);
  return copyOf(store_->labels, id);
}

std::vector<Label> State::Labels() const {
  std::lock_guard lock(mu_);
  std::vector<Label> out;
  for (const auto& [id, l] : store_->labels.rows) out.push_back(l);
  return out;
}

std::vector<Comment> State::Comments(int64_t task_id) const {
  std::lock_guard lock(mu_);
  std::vector<Comment> out;
  for (const auto& [id, c] : store_->comments.rows) {
    if (c.task_id == task_id) out.push_back(c);
  }
  return out;
}

std::vector<Token> State::Tokens() const {
  std::lock_guard lock(mu_);
  std::vector<Token> out;
  for (const auto& [id, t] : store_->tokens.rows) out.push_back(t);
  return out;
}

std::optional<Token> State::FindToken(const std::string& text) const {
  std::lock_guard lock(mu_);
  const Token* t = store_->FindTokenByText(text);
  if (t == nullptr) return std::nullopt;
  return *t;
}

// An unknown project gives an empty list, not an exception; the same goes for Tasks and Comments
// with an unknown id.
std::vector<Share> State::Shares(int64_t project_id) const {
  std::lock_guard lock(mu_);
  std::vector<Share> out;
  for (const auto& [id, s] : store_->shares.rows) {
    if (s.project_id == project_id) out.push_back(s);
  }
  return out;
}

}  // namespace quarn::devserver
