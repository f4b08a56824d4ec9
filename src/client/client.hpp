// The client of the Kolvano REST API below "/api/v2": one request routine that every endpoint
// goes through, mapping failures to coded errors, and one method per server operation.
//
// A Client keeps its HTTP connections for its lifetime, so every request of one command reuses
// them. Its bearer token is sent only to the origin of BaseURL, never after a redirect
// elsewhere. Several threads may call its methods at once (base/side_by_side.hpp): their
// requests travel side by side, over one HTTP/2 connection or several HTTP/1.1 ones.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/duration.hpp"
#include "base/json_record.hpp"
#include "base/time.hpp"
#include "client/query.hpp"
#include "client/retry.hpp"
#include "client/routes.hpp"
#include "client/types.hpp"
#include "output/error.hpp"

namespace quarn::client {

using output::Result;
using output::Status;

class Transport;
struct TaskPage;

// Time limit of one request of a client made by New.
inline constexpr base::Duration defaultHTTPTimeout = std::chrono::seconds(30);

// Limits of one listing, whatever the server says about its pages: what it may receive, how
// many pages it may ask for, and how long it may take.
struct ListLimits {
  int64_t Items = 1'000'000;
  // Elements of the decoded pages: tasks, related tasks, buckets, assignees, labels.
  int64_t Elements = 1'000'000;
  int64_t BodyBytes = int64_t{256} << 20;
  int Pages = 20'000;  // the item limit at 50 items a page
  int Timeouts = 10;   // the listing's time, in request time limits (Client::Timeout)
};

// The User-Agent of every request: "quarn/dev" until the program entry sets its own.
extern std::string UserAgent;

// 9999-12-31T00:00:00Z, the expiry of every token quarn mints.
extern const base::Time FarFuture;

// A request body: none, or a record written as compact JSON.
class Body {
 public:
  Body() = default;
  Body(std::nullptr_t) {}  // NOLINT: no body
  template <class T>
  Body(const T& value) : json_(base::EncodeJson(value)) {}  // NOLINT
  const std::optional<std::string>& json() const { return json_; }

 private:
  std::optional<std::string> json_;
};

// Decodes an answer's body into a record; pages of tasks take their own decoder. Defined
// once, in client/decode_body.cpp, for every record the client reads, so that the JSON
// library stays out of the sources that only call the server.
template <class T>
Status DecodeBody(std::string_view body, T& out);

// Where a successful answer's body goes: nowhere, or decoded into a record.
class Into {
 public:
  // Reads the body as the transport received it (with spare capacity for block parsers).
  using Decoder = std::function<Status(const std::string&)>;
  Into() = default;
  Into(std::nullptr_t) {}  // NOLINT: the answer is not read
  template <class T>
  Into(T* out) {  // NOLINT
    if (out != nullptr) decode_ = [out](const std::string& body) { return DecodeBody(body, *out); };
  }
  // A decoder of the caller's own.
  static Into With(Decoder decode) {
    Into into;
    into.decode_ = std::move(decode);
    return into;
  }
  const Decoder& decoder() const { return decode_; }

 private:
  Decoder decode_;
};

// The raw answer of DoRaw.
struct RawResponse {
  int Status = 0;
  std::string Body{};  // at most 32 MiB
  base::Duration RetryAfter{};
  // The body could not be read to its end; Body holds what arrived.
  std::optional<output::Error> ReadError{};
};

// The query of ListProjectTasks.
struct TaskListOptions {
  std::string Filter{};               // "filter", sent when not empty
  int Page = 0;                       // "page", sent when > 0
  int PerPage = 0;                    // "per_page", sent when > 0
  std::vector<std::string> Expand{};  // "expand", one parameter per element
};

// The query parameters of the options; an absent record gives an empty query.
Query values(const TaskListOptions* opts);

class Client {
 public:
  Client();
  // A client for the server at baseURL (trailing slashes removed) with the default time limit.
  Client(std::string_view baseURL, std::string token);
  ~Client();
  // A copy has the same settings and its own connection.
  Client(const Client& other);
  Client& operator=(const Client& other);
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;

  std::string BaseURL{};  // without trailing slash
  std::string Token{};    // empty: no "Authorization" header
  // Limit of one request, redirects and body included; the context's deadline may shorten it.
  base::Duration Timeout = defaultHTTPTimeout;
  // Bounds of every listing that pages through a list endpoint.
  ListLimits Limits{};
  // The user the token belongs to, when known (the bot); 0 otherwise. A create whose answer
  // was lost looks for what this user created.
  int64_t UserID = 0;

  // One request with a JSON body (when body is not empty), decoding a successful answer into
  // out (when given and the answer has a body). path follows "/api/v2" and starts with "/".
  // Failures that may pass are tried again as client/retry.hpp says; repeat defaults to the
  // rule of the method.
  Status Do(const base::Context& ctx, std::string_view method, std::string_view path,
            const Query* query, const Body& body, const Into& out);
  Status Do(const base::Context& ctx, std::string_view method, std::string_view path,
            const Query* query, const Body& body, const Into& out, Repeat repeat);
  // The same with the content type "application/merge-patch+json".
  Status DoMerge(const base::Context& ctx, std::string_view method, std::string_view path,
                 const Query* query, const Body& body, const Into& out);
  // The request of the `api` command: body bytes sent unchanged, no status treated as an
  // error. Fails only when the request cannot be built or sent.
  Result<RawResponse> DoRaw(const base::Context& ctx, std::string_view method,
                            std::string_view path, const Query* query, std::string_view body);

  // ---- auth
  Result<LoginResponse> Login(const base::Context& ctx, const LoginRequest& req);
  Result<OAuthTokenResponse> ExchangeOAuthCode(const base::Context& ctx,
                                               const OAuthTokenRequest& req);
  // ---- info and routes
  Result<client::Info> Info(const base::Context& ctx);
  Result<RouteTable> Routes(const base::Context& ctx);
  // ---- projects
  Result<std::vector<Project>> ListProjects(const base::Context& ctx);
  Result<Project> GetProject(const base::Context& ctx, int64_t id);
  Result<Project> CreateProject(const base::Context& ctx, const Project& p);
  Result<ProjectUser> ShareProjectWithUser(const base::Context& ctx, int64_t projectID,
                                           const ProjectUser& share);
  Result<std::vector<ProjectView>> ListProjectViews(const base::Context& ctx, int64_t projectID);
  // ---- buckets
  Result<std::vector<Bucket>> ListBuckets(const base::Context& ctx, int64_t projectID,
                                          int64_t viewID);
  Result<Bucket> CreateBucket(const base::Context& ctx, int64_t projectID, int64_t viewID,
                              const Bucket* b);
  Status MoveTaskToBucket(const base::Context& ctx, int64_t projectID, int64_t viewID,
                          int64_t bucketID, int64_t taskID);
  // ---- tasks
  Result<std::vector<Task>> ListProjectTasks(const base::Context& ctx, int64_t projectID,
                                             const TaskListOptions* opts);
  // The same listing page by page, each page decoded into compact rows and handed to visit,
  // in order, on the calling thread; a failure of visit ends the listing with that failure.
  // The first page tells how many pages there are; the others are then asked for several at
  // a time (maxPagesInFlight) on threads of their own while visit reads the ones before. The
  // output is that of the sequential loop, which stops at an empty page or at the
  // total_pages of the latest page: a page asked for beyond that is discarded unread.
  // wanted, when given, is asked after each visit how many more items the caller can still
  // use (negative: no bound); a page is then asked for ahead of the visits only when the
  // pages not yet visited (a page in flight counted as full as the first) hold fewer items
  // than that, so a caller that stops once it has enough asks for no page it cannot need.
  Status EachTaskPage(const base::Context& ctx, int64_t projectID, const TaskListOptions* opts,
                      const std::function<Status(const TaskPage&)>& visit,
                      const std::function<int64_t()>& wanted = {});
  Result<Task> GetTask(const base::Context& ctx, int64_t id);
  // A create whose answer is lost is looked for (FindCreatedTask) before it is sent again.
  Result<Task> CreateTask(const base::Context& ctx, int64_t projectID, const Task& t);
  // The newest open task of the project with this title made by UserID at or after since
  // (the server's clock), when there is one.
  Result<std::optional<Task>> FindCreatedTask(const base::Context& ctx, int64_t projectID,
                                              std::string_view title, base::Time since);
  Result<Task> UpdateTask(const base::Context& ctx, int64_t id, const TaskPatch& patch);
  // ---- assignees, comments, relations
  // A repeat that meets 409 counts as done unless repeat says otherwise: every agent is the
  // same bot, so where the 409 decides between agents (claim --next), it must not.
  Status AddAssignee(const base::Context& ctx, int64_t taskID, int64_t userID,
                     Repeat repeat = Repeat::ConflictIsDone);
  // NOT_FOUND when the user is not among the task's assignees.
  Status RemoveAssignee(const base::Context& ctx, int64_t taskID, int64_t userID);
  // A comment whose answer is lost is looked for (FindComment) before it is sent again.
  Result<TaskComment> AddTaskComment(const base::Context& ctx, int64_t taskID,
                                     std::string_view text);
  // The newest comment of the task with this text made by UserID at or after since (the
  // server's clock), when there is one.
  Result<std::optional<TaskComment>> FindComment(const base::Context& ctx, int64_t taskID,
                                                 std::string_view text, base::Time since);
  Result<TaskRelation> CreateRelation(const base::Context& ctx, int64_t taskID, int64_t otherTaskID,
                                      std::string_view kind);
  // Removes "task kind other" (and the server its inverse on the other task).
  Status DeleteRelation(const base::Context& ctx, int64_t taskID, std::string_view kind,
                        int64_t otherTaskID);
  // Every comment of the task, in the order the server lists them.
  Result<std::vector<TaskComment>> ListTaskComments(const base::Context& ctx, int64_t taskID);
  // ---- labels
  Result<std::vector<Label>> ListLabels(const base::Context& ctx, std::string_view search);
  Result<Label> CreateLabel(const base::Context& ctx, const Label& l);
  Status AddLabelToTask(const base::Context& ctx, int64_t taskID, int64_t labelID);
  Status RemoveLabelFromTask(const base::Context& ctx, int64_t taskID, int64_t labelID);
  // ---- tokens
  Result<APIToken> CreateToken(const base::Context& ctx, const APIToken& t);
  // Revokes the token with this id.
  Status DeleteToken(const base::Context& ctx, int64_t id);
  // ---- bot users
  // On a server without bot users (404) these three fail with BOT_USERS_UNAVAILABLE.
  Result<BotUser> CreateBotUser(const base::Context& ctx, std::string_view username,
                                std::string_view name);
  Result<std::vector<BotUser>> ListBotUsers(const base::Context& ctx);
  // The caller's bot whose user name equals username byte for byte; none when there is none.
  Result<std::optional<BotUser>> FindMyBotByUsername(const base::Context& ctx,
                                                     std::string_view username);

  // A GET whose successful answer is handed over as the transport received it (with spare
  // capacity for block parsers) instead of decoded; failures are those of Do. spare, a body
  // that was read, lends its buffer to the answer.
  Result<std::string> GetBody(const base::Context& ctx, std::string_view path, const Query* query,
                              std::string spare = {});
  // Starts a new command's budget of tries again (a client that serves several commands).
  void ResetRetries();
  // The server's clock now, as its latest answer with a Date header tells it.
  std::optional<base::Time> ServerNow() const;

  // Says that this command will send requests side by side: the first connection brings a
  // spare, made while the first requests are on their way, so that the requests that go
  // together later need not wait for a handshake. Call it before the first request.
  void ExpectSideBySide();

  // The failure of Do when a successful answer's body does not decode.
  static output::Error DecodeFailure(std::string_view method, std::string_view path,
                                     output::Error why);

 private:
  // The shared routine behind Do and DoMerge.
  Status doRequest(const base::Context& ctx, std::string_view method, std::string_view path,
                   const Query* query, const Body& body, const Into& out,
                   std::string_view contentType, Repeat repeat);
  // What the requests of this client share, whichever thread sends them.
  struct Shared;
  Shared& shared();
  Transport& transport();
  // A request's successful answer body, failures mapped to coded errors.
  Result<std::string> receive(const base::Context& ctx, std::string_view method,
                              std::string_view path, const Query* query, const Body& body,
                              std::string_view contentType, Repeat repeat);
  void noteServerDate(std::string_view date);
  // After try number `tries` failed in a way that may pass: waits as the retry rules say and
  // answers whether to try again.
  bool waitToTryAgain(const base::Context& ctx, int tries,
                      std::chrono::steady_clock::time_point started, base::Duration retryAfter);

  std::unique_ptr<Shared> shared_;
};

// Pages of one listing that EachTaskPage asks for at once.
inline constexpr int maxPagesInFlight = 8;

}  // namespace quarn::client
