// The records the development server keeps in memory. They are plain data: tests build them to
// seed the server (an id of 0 asks the server to pick one) and get copies of them back when they
// look at its state.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::devserver {

// Server time has a resolution of one second, as the RFC 3339 texts it sends.
using Time = std::chrono::sys_seconds;

// A token's permissions: route group → actions it may use (see permissions.hpp).
using Permissions = std::map<std::string, std::vector<std::string>>;

// A person or a bot. Bots have an owner and no password, so they cannot log in.
struct User {
  int64_t id = 0;
  std::string username{};
  std::string name{};
  std::string email{};
  std::string password{};       // empty: the user cannot log in with a password
  std::string totp_passcode{};  // non-empty: /login also wants this passcode
  int64_t bot_owner_id = 0;     // for a bot, the user who created it; 0 for people
  Time created{};
};

enum class TokenOrigin {
  Seeded,  // put in by a test or the demo seed
  Login,   // issued by POST /login
  OAuth,   // issued by POST /oauth/token
  Minted,  // created through POST /tokens
};

struct Token {
  int64_t id = 0;
  std::string text{};  // what the client sends after "Bearer "
  int64_t owner_id = 0;
  std::string title{};
  // Absent: the token may use every route (a person's own token). Present: only the routes
  // whose group and action it lists.
  std::optional<Permissions> permissions{};
  std::optional<Time> expires_at{};  // absent: never expires
  Time created{};
  TokenOrigin origin = TokenOrigin::Seeded;
};

struct Project {
  int64_t id = 0;
  std::string title{};
  std::string description{};
  std::string identifier{};
  int64_t parent_project_id = 0;
  double position = 0;
  bool is_archived = false;
  int64_t owner_id = 0;  // the owner sees and changes the project without a share
  Time created{};
  Time updated{};
};

struct View {
  int64_t id = 0;
  int64_t project_id = 0;
  std::string title{};
  std::string view_kind = "list";           // "list", "gantt", "table" or "kanban"
  std::string bucket_configuration_mode{};  // a Kanban view seeded with none gets "manual"
  double position = 0;
};

struct Bucket {
  int64_t id = 0;
  int64_t view_id = 0;
  std::string title{};
  double position = 0;
  int64_t limit = 0;
  Time created{};
  Time updated{};
};

struct Task {
  int64_t id = 0;
  int64_t project_id = 0;
  int64_t index = 0;  // number within the project; 0 when seeding picks the next one
  std::string title{};
  std::string description{};
  bool done = false;
  std::optional<Time> done_at{};
  int64_t priority = 0;
  double percent_done = 0;
  Time created{};  // zero when seeding means "now"
  Time updated{};  // zero when seeding means the creation time
  int64_t created_by = 0;
  // The task's bucket in each Kanban view of its project: view id → bucket id. A task sits in
  // exactly one bucket of every Kanban view that has buckets.
  std::map<int64_t, int64_t> buckets{};
  std::vector<int64_t> assignees{};                       // user ids, in the order they were added
  std::vector<int64_t> labels{};                          // label ids, in the order they were added
  std::map<std::string, std::vector<int64_t>> related{};  // relation kind → task ids
};

struct Label {
  int64_t id = 0;
  std::string title{};
  std::string description{};
  std::string hex_color{};
  int64_t created_by = 0;
  Time created{};
  Time updated{};
};

struct Comment {
  int64_t id = 0;
  int64_t task_id = 0;
  int64_t author_id = 0;
  std::string comment{};
  Time created{};
  Time updated{};
};

// Permission levels of a share, as the API numbers them.
inline constexpr int kPermissionRead = 0;
inline constexpr int kPermissionReadWrite = 1;
inline constexpr int kPermissionAdmin = 2;

struct Share {
  int64_t id = 0;
  int64_t project_id = 0;
  int64_t user_id = 0;
  int permission = kPermissionRead;
  Time created{};
};

}  // namespace quarn::devserver
