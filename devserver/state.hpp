// What the development server knows, behind one lock: the seeding functions that tests use to
// set up a scenario, the switches that change the server's behaviour, and getters that return
// copies for assertions. Every method may be called from any thread while the server runs.
//
// Seeding adds exactly what it is given, with the server's rules for what is left out: an id of
// 0 gets the next free id, zero timestamps become the server's current time, a task without an
// index gets the next number of its project and a place in the first bucket of every Kanban view
// of its project. Only POST /projects adds views and buckets of its own. Seeding something that
// refers to an unknown id, or reuses a taken id, is a mistake in the test and throws
// std::invalid_argument.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "devserver/model.hpp"

namespace quarn::devserver {

struct Store;

class State {
 public:
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // --- Seeding; each returns the new record's id. ---

  // A person (or, with bot_owner_id set, a bot of that person).
  int64_t AddUser(User u);
  // A bot owned by owner_id, as POST /user/bots would create it.
  int64_t AddBot(int64_t owner_id, std::string username, std::string name = "");
  // A token for t.owner_id; returns its text, which is random ("tk_…") when t.text is empty.
  // Without permissions it has full access, as a person's own token.
  std::string AddToken(Token t);
  int64_t AddProject(Project p);
  // A Kanban view without bucket_configuration_mode gets "manual".
  int64_t AddView(View v);
  int64_t AddBucket(Bucket b);
  int64_t AddTask(Task t);
  int64_t AddLabel(Label l);
  int64_t AddComment(Comment c);
  // "task kind other" together with its inverse on other (blocked/blocking, parenttask/subtask,
  // related/related, …), as POST /tasks/{id}/relations does.
  void AddRelation(int64_t task_id, const std::string& kind, int64_t other_task_id);
  int64_t ShareProject(int64_t project_id, int64_t user_id, int permission = kPermissionReadWrite);
  // Changes a seeded task in place, as a person would in the web interface: change gets the
  // record, and its `updated` becomes the server's current time unless change set another.
  // Buckets, assignees, labels and relations must name records that exist.
  void ChangeTask(int64_t task_id, const std::function<void(Task&)>& change);

  // --- Switches. ---

  // The table GET /routes answers; any JSON value, an empty object included. The default offers
  // every group and action the server knows (DefaultRouteTable in permissions.hpp). Minted
  // tokens may only ask for groups and actions of the current table.
  void SetRouteTable(nlohmann::json table);
  // "frontend_url" of GET /info; empty by default.
  void SetFrontendURL(std::string url);
  // false: /user/bots answers 404, like a server without bot users.
  void SetBotUsersAvailable(bool available);
  // A non-empty error makes /oauth/authorize send the browser back with error and
  // error_description instead of a code; an empty one restores approval.
  void SetOAuthDenial(std::string error, std::string description = "");
  // The person who approves at /oauth/authorize; 0 (the default) means the person with the
  // lowest id.
  void SetOAuthUser(int64_t user_id);

  // --- The clock: the system's until the first SetNow or Advance. ---
  void SetNow(Time t);
  void Advance(std::chrono::seconds d);
  Time Now() const;

  // --- Reading back; copies of the records. ---
  std::optional<User> FindUser(int64_t id) const;
  std::optional<User> FindUserByName(const std::string& username) const;
  std::vector<User> Bots(int64_t owner_id) const;
  std::optional<Project> FindProject(int64_t id) const;
  std::vector<Project> Projects() const;
  std::vector<View> Views(int64_t project_id) const;   // in the order the server lists them
  std::vector<Bucket> Buckets(int64_t view_id) const;  // in the order the server lists them
  std::optional<Task> FindTask(int64_t id) const;
  std::vector<Task> Tasks(int64_t project_id) const;
  // The bucket the task sits in within a Kanban view, 0 when none.
  int64_t TaskBucket(int64_t task_id, int64_t view_id) const;
  std::optional<Label> FindLabel(int64_t id) const;
  std::vector<Label> Labels() const;
  std::vector<Comment> Comments(int64_t task_id) const;  // oldest first
  // Every token: seeded, issued by /login and /oauth/token, minted through /tokens.
  std::vector<Token> Tokens() const;
  std::optional<Token> FindToken(const std::string& text) const;
  std::vector<Share> Shares(int64_t project_id) const;

  // Runs f(Store&) under the state's lock: how the server's routes read and change the data.
  template <class F>
  decltype(auto) Locked(F&& f) {
    std::lock_guard lock(mu_);
    return f(*store_);
  }

 private:
  mutable std::mutex mu_;
  std::unique_ptr<Store> store_;
};

}  // namespace quarn::devserver
