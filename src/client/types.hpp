// The records quarn exchanges with the Kolvano server. Each declares its JSON members once, in
// the order they are written; both encoding and decoding read that declaration.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json_record.hpp"
#include "base/time.hpp"

namespace quarn::client {

using base::Field;
using base::kOmitEmpty;

// Each member has a default, so a record starts at zeros and empty text, and Task::CurrentBucketID
// reads a zero ID as no bucket.
struct Bucket {
  int64_t ID = 0;
  std::string Title{};
  // Zero means the bucket names no view; CurrentBucketID then accepts it for whichever view is
  // asked about.
  int64_t ProjectViewID = 0;
  int64_t Limit = 0;
  double Position = 0;
};
// The empty tag picks the overload by type, with no Bucket needing to exist. Because Bucket is its
// template argument, an unqualified call from another namespace finds this function through
// argument-dependent lookup, so an overload has to stay in the namespace of its record. A member
// missing from the tuple is neither read nor written.
constexpr auto jsonFields(std::type_identity<Bucket>) {
  return std::make_tuple(Field("id", &Bucket::ID), Field("title", &Bucket::Title),
                         Field("project_view_id", &Bucket::ProjectViewID),
                         Field("limit", &Bucket::Limit, kOmitEmpty),
                         Field("position", &Bucket::Position, kOmitEmpty));
}

// A user as found in assignee lists and comment authors.
struct User {
  int64_t ID = 0;
  std::string Username{};
  std::string Name{};
  std::string Email{};
};
constexpr auto jsonFields(std::type_identity<User>) {
  return std::make_tuple(Field("id", &User::ID), Field("username", &User::Username),
                         Field("name", &User::Name, kOmitEmpty),
                         Field("email", &User::Email, kOmitEmpty));
}

struct Label {
  int64_t ID = 0;
  std::string Title{};
  std::string Description{};
  std::string HexColor{};
  base::Time Created{};
  base::Time Updated{};
};
// A label with no description and no color is written with four members: id, title, created and
// updated.
constexpr auto jsonFields(std::type_identity<Label>) {
  return std::make_tuple(Field("id", &Label::ID), Field("title", &Label::Title),
                         Field("description", &Label::Description, kOmitEmpty),
                         Field("hex_color", &Label::HexColor, kOmitEmpty),
                         Field("created", &Label::Created), Field("updated", &Label::Updated));
}

// Copying a task copies the pointers in Buckets, Assignees, Labels and RelatedTasks, not the
// records behind them. A change made to a label through one copy therefore shows in the other.
struct Task {
  int64_t ID = 0;
  std::string Title{};
  std::string Description{};  // HTML
  bool Done = false;
  // Held apart from Done: CurrentBucketID aside, nothing in this record ties its members together,
  // so code that sets one of the two has to see to the other itself.
  std::optional<base::Time> DoneAt{};
  int64_t Priority = 0;
  int64_t ProjectID = 0;
  int64_t Index = 0;  // the task's number within its project
  std::string Identifier{};
  double Position = 0;
  base::Time Created{};
  base::Time Updated{};
  // When nonzero, this wins in CurrentBucketID before Buckets or the view is looked at: with
  // BucketID 5 the answer is 5 for view 7 as for view 2.
  int64_t BucketID = 0;
  // Order matters, since CurrentBucketID returns the first match and skips null entries. With
  // BucketID 0 and buckets 4 (view 2) and 9 (view 7), asking for view 7 passes over 4 and gives 9;
  // asking for view 0 gives 4; asking for view 3 gives 0.
  std::vector<std::shared_ptr<Bucket>> Buckets{};  // sent when "buckets" is expanded
  std::vector<std::shared_ptr<User>> Assignees{};
  std::vector<std::shared_ptr<Label>> Labels{};
  // Task is still incomplete here, which shared_ptr permits, so a task can hold other tasks. The
  // map keeps the kinds in text order, not in the order received. Tasks must not be linked back to
  // each other through these pointers: a cycle of shared_ptr is never freed.
  std::map<std::string, std::vector<std::shared_ptr<Task>>> RelatedTasks{};  // by relation kind
  // An empty optional stands for a date that is not set, so no particular point in time has to be
  // set aside to mean "none". Test it before reading the value.
  std::optional<base::Time> StartDate{};
  std::optional<base::Time> DueDate{};
  std::optional<base::Time> EndDate{};
  double PercentDone = 0;
  std::string URL{};  // the task's web link, filled in by quarn before printing

  // The bucket the task sits in within the view, or 0 when that cannot be told.
  int64_t CurrentBucketID(int64_t viewID) const;
};
// Members without kOmitEmpty are written whatever their value, so an open task still shows done as
// false. A task with just an ID and a title comes out as id, title, done, project_id, created and
// updated. The order here is the order of the output, which puts url last.
constexpr auto jsonFields(std::type_identity<Task>) {
  return std::make_tuple(
      Field("id", &Task::ID), Field("title", &Task::Title),
      Field("description", &Task::Description, kOmitEmpty), Field("done", &Task::Done),
      Field("done_at", &Task::DoneAt, kOmitEmpty), Field("priority", &Task::Priority, kOmitEmpty),
      Field("project_id", &Task::ProjectID), Field("index", &Task::Index, kOmitEmpty),
      Field("identifier", &Task::Identifier, kOmitEmpty),
      Field("position", &Task::Position, kOmitEmpty), Field("created", &Task::Created),
      Field("updated", &Task::Updated), Field("bucket_id", &Task::BucketID, kOmitEmpty),
      Field("buckets", &Task::Buckets, kOmitEmpty),
      Field("assignees", &Task::Assignees, kOmitEmpty), Field("labels", &Task::Labels, kOmitEmpty),
      Field("related_tasks", &Task::RelatedTasks, kOmitEmpty),
      Field("start_date", &Task::StartDate, kOmitEmpty),
      Field("due_date", &Task::DueDate, kOmitEmpty), Field("end_date", &Task::EndDate, kOmitEmpty),
      Field("percent_done", &Task::PercentDone, kOmitEmpty), Field("url", &Task::URL, kOmitEmpty));
}

// The body of a task update: a member is sent exactly when it is set, even as false, zero or
// empty text; the server keeps the value of every member left out.
struct TaskPatch {
  // Optional and not plain text, because empty text is a real new value: it has to differ from a
  // title that is to be left alone.
  std::optional<std::string> Title{};
  std::optional<std::string> Description{};
  std::optional<bool> Done{};
  std::optional<int64_t> Priority{};
};
// On an optional, kOmitEmpty looks at whether a value is present, not at the value. With Done set
// to false and Priority to 0, the body is {"done":false,"priority":0}, and title and description
// stay as they are. A new member needs both the optional type and the flag, or an update could
// overwrite something the caller did not mention.
constexpr auto jsonFields(std::type_identity<TaskPatch>) {
  return std::make_tuple(Field("title", &TaskPatch::Title, kOmitEmpty),
                         Field("description", &TaskPatch::Description, kOmitEmpty),
                         Field("done", &TaskPatch::Done, kOmitEmpty),
                         Field("priority", &TaskPatch::Priority, kOmitEmpty));
}

struct Project {
  int64_t ID = 0;
  std::string Title{};
  std::string Description{};
  std::string Identifier{};
  bool IsArchived = false;
  int64_t ParentProjectID = 0;
  double Position = 0;
};
// Here is_archived carries kOmitEmpty, unlike done in Task, so whoever reads the output has to
// take its absence as false. A parent_project_id of zero is left out in the same way.
constexpr auto jsonFields(std::type_identity<Project>) {
  return std::make_tuple(Field("id", &Project::ID), Field("title", &Project::Title),
                         Field("description", &Project::Description, kOmitEmpty),
                         Field("identifier", &Project::Identifier, kOmitEmpty),
                         Field("is_archived", &Project::IsArchived, kOmitEmpty),
                         Field("parent_project_id", &Project::ParentProjectID, kOmitEmpty),
                         Field("position", &Project::Position, kOmitEmpty));
}

struct ProjectView {
  // The number to pass to Task::CurrentBucketID, which compares it with Bucket::ProjectViewID.
  int64_t ID = 0;
  std::string Title{};
  int64_t ProjectID = 0;
  std::string ViewKind{};  // "kanban" marks a Kanban view
  std::string BucketConfMode{};
};
// The JSON names are spelled out, not derived from the C++ ones, as BucketConfMode shows. A member
// can be renamed in C++ without changing what is exchanged, while a changed string here breaks the
// exchange.
constexpr auto jsonFields(std::type_identity<ProjectView>) {
  return std::make_tuple(
      Field("id", &ProjectView::ID), Field("title", &ProjectView::Title),
      Field("project_id", &ProjectView::ProjectID), Field("view_kind", &ProjectView::ViewKind),
      Field("bucket_configuration_mode", &ProjectView::BucketConfMode, kOmitEmpty));
}

// A bot account, owned by the person who created it.
struct BotUser {
  int64_t ID = 0;
  std::string Username{};
  std::string Name{};
  int Status = 0;
  base::Time Created{};
};
// A status of zero is left out of the output, so a missing status there means 0, not unknown.
constexpr auto jsonFields(std::type_identity<BotUser>) {
  return std::make_tuple(Field("id", &BotUser::ID), Field("username", &BotUser::Username),
                         Field("name", &BotUser::Name, kOmitEmpty),
                         Field("status", &BotUser::Status, kOmitEmpty),
                         Field("created", &BotUser::Created));
}

struct BotUserCreate {
  std::string Username{};
  std::string Name{};
};
constexpr auto jsonFields(std::type_identity<BotUserCreate>) {
  return std::make_tuple(Field("username", &BotUserCreate::Username),
                         Field("name", &BotUserCreate::Name, kOmitEmpty));
}

// These three numbers travel as they are in ProjectUser::Permission, so they are part of the
// exchange with the server and cannot be renumbered. A larger number grants more.
inline constexpr int PermissionRead = 0;
inline constexpr int PermissionReadWrite = 1;
inline constexpr int PermissionAdmin = 2;

// A project share.
struct ProjectUser {
  int64_t ID = 0;
  std::string Username{};
  int Permission = PermissionRead;
};
// Permission must not get kOmitEmpty: PermissionRead is 0, and a read share would then be written
// without its permission. The id does have it, so a share that names its user by username alone
// carries no "id":0.
constexpr auto jsonFields(std::type_identity<ProjectUser>) {
  return std::make_tuple(Field("id", &ProjectUser::ID, kOmitEmpty),
                         Field("username", &ProjectUser::Username),
                         Field("permission", &ProjectUser::Permission));
}

struct APIToken {
  int64_t ID = 0;
  std::string Title{};
  std::string Token{};  // the token text, only in the answer to its creation
  std::map<std::string, std::vector<std::string>> Permissions{};  // route group → actions
  base::Time ExpiresAt{};
  int64_t OwnerID = 0;
  base::Time Created{};
};
// One record serves for creating a token and for listing them. Zero id and owner_id and an empty
// token are left out, so a request does not carry them and a listing shows no empty token text.
// The other members are written even at their defaults, created among them.
constexpr auto jsonFields(std::type_identity<APIToken>) {
  return std::make_tuple(
      Field("id", &APIToken::ID, kOmitEmpty), Field("title", &APIToken::Title),
      Field("token", &APIToken::Token, kOmitEmpty), Field("permissions", &APIToken::Permissions),
      Field("expires_at", &APIToken::ExpiresAt), Field("owner_id", &APIToken::OwnerID, kOmitEmpty),
      Field("created", &APIToken::Created));
}

struct TaskComment {
  int64_t ID = 0;
  std::string Comment{};
  // May be null, when no author was given; check it before use. A null author is left out on
  // writing.
  std::shared_ptr<User> Author{};
  base::Time Created{};
  base::Time Updated{};
};
constexpr auto jsonFields(std::type_identity<TaskComment>) {
  return std::make_tuple(Field("id", &TaskComment::ID), Field("comment", &TaskComment::Comment),
                         Field("author", &TaskComment::Author, kOmitEmpty),
                         Field("created", &TaskComment::Created),
                         Field("updated", &TaskComment::Updated));
}

struct TaskRelation {
  int64_t TaskID = 0;
  int64_t OtherTaskID = 0;
  std::string RelationKind{};  // "parenttask", "blocked", ...
};
// With TaskID 0, OtherTaskID 8 and kind "blocked", this writes
// {"other_task_id":8,"relation_kind":"blocked"}. The task the relation starts from then has to be
// named elsewhere in the request.
constexpr auto jsonFields(std::type_identity<TaskRelation>) {
  return std::make_tuple(Field("task_id", &TaskRelation::TaskID, kOmitEmpty),
                         Field("other_task_id", &TaskRelation::OtherTaskID),
                         Field("relation_kind", &TaskRelation::RelationKind));
}

struct TaskAssignee {
  int64_t UserID = 0;
};
// A single member still goes into a tuple, so that this record is walked like the larger ones.
// With no kOmitEmpty, a UserID left at zero is sent as 0 and not dropped.
constexpr auto jsonFields(std::type_identity<TaskAssignee>) {
  return std::make_tuple(Field("user_id", &TaskAssignee::UserID));
}

// Holds the label alone; the task it belongs to is not part of this body, so the request has to
// name it in another way.
struct LabelTask {
  int64_t LabelID = 0;
};
constexpr auto jsonFields(std::type_identity<LabelTask>) {
  return std::make_tuple(Field("label_id", &LabelTask::LabelID));
}

struct LoginRequest {
  std::string Username{};
  std::string Password{};
  // Text and not a number, since a passcode may begin with zeros: 012345 as an integer would lose
  // its first digit.
  std::string TOTPPasscode{};
  bool LongToken = false;
};
// The passcode is left out when empty, so a login without a second factor does not send a blank
// one. Username and password are sent even when empty.
constexpr auto jsonFields(std::type_identity<LoginRequest>) {
  return std::make_tuple(Field("username", &LoginRequest::Username),
                         Field("password", &LoginRequest::Password),
                         Field("totp_passcode", &LoginRequest::TOTPPasscode, kOmitEmpty),
                         Field("long_token", &LoginRequest::LongToken, kOmitEmpty));
}

struct LoginResponse {
  std::string Token{};
};
constexpr auto jsonFields(std::type_identity<LoginResponse>) {
  return std::make_tuple(Field("token", &LoginResponse::Token));
}

// One record for the different OAuth grants: GrantType decides which of the other members are to
// be filled. Exchanging a code uses Code, RedirectURI and CodeVerifier; renewing uses
// RefreshToken.
struct OAuthTokenRequest {
  std::string GrantType{};
  std::string Code{};
  std::string ClientID{};
  std::string RedirectURI{};
  std::string CodeVerifier{};
  std::string RefreshToken{};
};
// Only grant_type is sent unconditionally. The members a grant does not use stay empty and are
// left out, so a renewal carries no blank code or redirect_uri.
constexpr auto jsonFields(std::type_identity<OAuthTokenRequest>) {
  return std::make_tuple(Field("grant_type", &OAuthTokenRequest::GrantType),
                         Field("code", &OAuthTokenRequest::Code, kOmitEmpty),
                         Field("client_id", &OAuthTokenRequest::ClientID, kOmitEmpty),
                         Field("redirect_uri", &OAuthTokenRequest::RedirectURI, kOmitEmpty),
                         Field("code_verifier", &OAuthTokenRequest::CodeVerifier, kOmitEmpty),
                         Field("refresh_token", &OAuthTokenRequest::RefreshToken, kOmitEmpty));
}

struct OAuthTokenResponse {
  std::string AccessToken{};
  std::string TokenType{};
  // A lifetime counted from the answer, not a point in time: 3600 means an hour after it was
  // issued. To be kept, it has to be added to the current time first.
  int64_t ExpiresIn = 0;  // seconds
  // Empty when the answer brings no new one; under OAuth 2.0 the refresh token already held then
  // stays in use.
  std::string RefreshToken{};
};
constexpr auto jsonFields(std::type_identity<OAuthTokenResponse>) {
  return std::make_tuple(Field("access_token", &OAuthTokenResponse::AccessToken),
                         Field("token_type", &OAuthTokenResponse::TokenType),
                         Field("expires_in", &OAuthTokenResponse::ExpiresIn),
                         Field("refresh_token", &OAuthTokenResponse::RefreshToken, kOmitEmpty));
}

struct InfoAuthLocal {
  bool Enabled = false;
};
constexpr auto jsonFields(std::type_identity<InfoAuthLocal>) {
  return std::make_tuple(Field("enabled", &InfoAuthLocal::Enabled));
}

struct InfoOpenIDProvider {
  std::string Key{};
  std::string Name{};
};
constexpr auto jsonFields(std::type_identity<InfoOpenIDProvider>) {
  return std::make_tuple(Field("key", &InfoOpenIDProvider::Key),
                         Field("name", &InfoOpenIDProvider::Name));
}

struct InfoAuthOpenID {
  bool Enabled = false;
  // Held by value, unlike the pointer lists in Task and Paginated, so an entry here cannot be
  // null.
  std::vector<InfoOpenIDProvider> Providers{};
};
constexpr auto jsonFields(std::type_identity<InfoAuthOpenID>) {
  return std::make_tuple(Field("enabled", &InfoAuthOpenID::Enabled),
                         Field("providers", &InfoAuthOpenID::Providers));
}

// Both parts are held by value, so their types must be defined above this one. Within Info the
// local switch is found at auth.local.enabled.
struct InfoAuth {
  InfoAuthLocal Local{};
  InfoAuthOpenID OpenIDConnect{};
};
constexpr auto jsonFields(std::type_identity<InfoAuth>) {
  return std::make_tuple(Field("local", &InfoAuth::Local),
                         Field("openid_connect", &InfoAuth::OpenIDConnect));
}

// The server's public description.
struct Info {
  std::string Version{};
  std::string FrontendURL{};  // base URL of the server's web interface
  std::string MOTD{};
  // This and the next switch start as false, so a feature counts as off until an answer says that
  // it is on.
  bool LinkSharingEnabled = false;
  bool RegistrationEnabled = false;
  InfoAuth Auth{};
};
constexpr auto jsonFields(std::type_identity<Info>) {
  return std::make_tuple(
      Field("version", &Info::Version), Field("frontend_url", &Info::FrontendURL),
      Field("motd", &Info::MOTD, kOmitEmpty),
      Field("link_sharing_enabled", &Info::LinkSharingEnabled),
      Field("registration_enabled", &Info::RegistrationEnabled), Field("auth", &Info::Auth));
}

// What a listing of tasks tells of who made each, read only to find a task whose creation
// answer was lost.
struct CreatedTask {
  // Titles need not be unique, so the ID is worth using only once the title, time and creator have
  // singled out one task.
  int64_t ID = 0;
  std::string Title{};
  base::Time Created{};
  // May be null when the listing names no creator; such a task cannot be matched by user.
  std::shared_ptr<User> CreatedBy{};
};
constexpr auto jsonFields(std::type_identity<CreatedTask>) {
  return std::make_tuple(Field("id", &CreatedTask::ID), Field("title", &CreatedTask::Title),
                         Field("created", &CreatedTask::Created),
                         Field("created_by", &CreatedTask::CreatedBy, kOmitEmpty));
}

// The envelope of every list answer.
template <class T>
struct Paginated {
  // Entries are shared pointers, so a caller can keep some records past the page or gather several
  // pages without copying them. Check for null before use.
  std::vector<std::shared_ptr<T>> Items{};
  int64_t Total = 0;
  int Page = 0;
  int PerPage = 0;
  int TotalPages = 0;
};
// T is deduced from the tag, so this one overload covers the envelope of each record type. The
// items are described by the jsonFields of T, so a new record needs its own overload but no
// envelope of its own.
template <class T>
constexpr auto jsonFields(std::type_identity<Paginated<T>>) {
  return std::make_tuple(Field("items", &Paginated<T>::Items), Field("total", &Paginated<T>::Total),
                         Field("page", &Paginated<T>::Page),
                         Field("per_page", &Paginated<T>::PerPage),
                         Field("total_pages", &Paginated<T>::TotalPages));
}

// The error body the server sends with failures; read leniently, only for its texts.
struct KolvanoError {
  // Each of the three texts may stay empty, depending on what the failure body holds, so whoever
  // builds a message has to be ready to fall back from one to another.
  std::string Title{};
  std::string Detail{};
  std::string Message{};
  // Separate from the HTTP status, which is kept in HTTPResponse::status.
  int64_t Code = 0;
};
constexpr auto jsonFields(std::type_identity<KolvanoError>) {
  return std::make_tuple(
      Field("title", &KolvanoError::Title), Field("detail", &KolvanoError::Detail),
      Field("message", &KolvanoError::Message), Field("code", &KolvanoError::Code));
}

// Decodes one page of tasks. Listing a project is the hot path of `list`, so task pages are
// decoded here alone, where a faster parser can take over without touching any caller.
output::Result<Paginated<Task>> DecodeTaskPage(std::string_view body);

}  // namespace quarn::client
