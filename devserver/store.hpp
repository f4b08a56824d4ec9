// The server's data and the rules that every route shares: who may see and change what, where a
// new task goes, how relations pair up. Not thread-safe: State guards it with one lock, and the
// routes reach it only through State::Locked.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/clock.hpp"
#include "devserver/model.hpp"

namespace quarn::devserver {

// Rows of one kind by id. Ids are handed out in increasing order and never reused.
template <class T>
struct Table {
  std::map<int64_t, T> rows;
  int64_t last = 0;

  // Stores row under its own id, or under the next free one when its id is 0. A taken id is a
  // seeding mistake and throws std::invalid_argument.
  int64_t Insert(T row) {
    if (row.id == 0) {
      if (last == INT64_MAX) throw std::invalid_argument("no ids left");
      row.id = last + 1;
    } else if (rows.contains(row.id)) {
      throw std::invalid_argument("id " + std::to_string(row.id) + " is taken");
    }
    if (row.id > last) last = row.id;
    const int64_t id = row.id;
    rows.emplace(id, std::move(row));
    return id;
  }
  T* Find(int64_t id) {
    auto it = rows.find(id);
    return it == rows.end() ? nullptr : &it->second;
  }
  const T* Find(int64_t id) const {
    auto it = rows.find(id);
    return it == rows.end() ? nullptr : &it->second;
  }
};

// An authorization code waiting to be exchanged for a token.
struct OAuthGrant {
  std::string client_id;
  std::string code_challenge;
  std::string redirect_uri;
  int64_t user_id = 0;
  Time expires{};
};

struct Store {
  Clock clock;
  Table<User> users;
  Table<Token> tokens;
  Table<Project> projects;
  Table<View> views;
  Table<Bucket> buckets;
  Table<Task> tasks;
  Table<Label> labels;
  Table<Comment> comments;
  Table<Share> shares;
  std::map<std::string, OAuthGrant> oauth_codes;

  // Behaviour that tests switch.
  std::string frontend_url;
  nlohmann::json route_table;
  bool bot_users_available = true;
  std::string oauth_error;  // non-empty: /oauth/authorize refuses with this error code
  std::string oauth_error_description;
  int64_t oauth_user_id = 0;  // who approves at /oauth/authorize; 0: the first person

  Store();

  const User* FindUserByName(std::string_view username) const;
  const Token* FindTokenByText(std::string_view text) const;

  // Project access: the owner and every user the project is shared with may read it; the owner
  // and shares with read-write or admin permission may change its tasks; the owner and admin
  // shares may share it further.
  int ProjectPermission(int64_t user, const Project& p) const;  // -1: no access
  bool CanRead(int64_t user, const Project& p) const { return ProjectPermission(user, p) >= 0; }

  // The project or task as the caller may use it. Unknown ids answer 404, projects the caller
  // cannot see 403, and a change without write permission 403.
  Project& ReadableProject(int64_t user, int64_t id);
  Project& WritableProject(int64_t user, int64_t id);
  Project& AdminProject(int64_t user, int64_t id);
  Task& ReadableTask(int64_t user, int64_t id);
  Task& WritableTask(int64_t user, int64_t id);

  // A label is visible to its creator and to everyone who can see a task that carries it.
  bool LabelVisible(int64_t user, const Label& l) const;

  std::vector<const View*> ViewsOf(int64_t project_id) const;   // by position, then id
  std::vector<const Bucket*> BucketsOf(int64_t view_id) const;  // by position, then id
  std::vector<Task*> TasksOf(int64_t project_id);               // by id

  // Gives a new task its bucket in every Kanban view of its project where it has none yet: the
  // view's first bucket.
  void PlaceInDefaultBuckets(Task& t);
  int64_t NextIndex(int64_t project_id) const;

  // Adds "a kind b" and its inverse "b inverse(kind) a". Answers 409 when a already has it.
  void Relate(Task& a, const std::string& kind, Task& b);
  static std::optional<std::string> InverseRelation(std::string_view kind);

  // A new token with random text ("tk_" and 40 hex digits).
  Token& IssueToken(int64_t owner, std::string title, std::optional<Permissions> permissions,
                    std::optional<Time> expires, TokenOrigin origin);

  // What POST /projects makes: the project owned by owner, with the views a new project gets
  // (List, Gantt, Table and a Kanban view holding the buckets "To-Do", "Doing" and "Done").
  Project& CreateProjectWithDefaultViews(int64_t owner, Project p);
};

}  // namespace quarn::devserver
