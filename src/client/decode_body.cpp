// The one definition of DecodeBody, for every record the client reads from the server.
#include <map>
#include <string>
#include <vector>

#include "base/json_decode.hpp"
#include "client/client.hpp"
#include "client/routes.hpp"
#include "client/types.hpp"

namespace quarn::client {

template <class T>
Status DecodeBody(std::string_view body, T& out) {
  if constexpr (std::is_same_v<T, Paginated<Task>>) {
    QUARN_TRY(out, DecodeTaskPage(body));
    return {};
  } else {
    return base::DecodeJson(body, out);
  }
}

// A record missing here is a link error in the source that reads it.
#define QUARN_DECODES(...) template Status DecodeBody(std::string_view, __VA_ARGS__&)
QUARN_DECODES(Bucket);
QUARN_DECODES(User);
QUARN_DECODES(std::vector<User>);
QUARN_DECODES(Label);
QUARN_DECODES(Task);
QUARN_DECODES(Project);
QUARN_DECODES(ProjectView);
QUARN_DECODES(std::vector<ProjectView>);
QUARN_DECODES(std::vector<Bucket>);
QUARN_DECODES(BotUser);
QUARN_DECODES(ProjectUser);
QUARN_DECODES(APIToken);
QUARN_DECODES(TaskComment);
QUARN_DECODES(TaskRelation);
QUARN_DECODES(TaskAssignee);
QUARN_DECODES(LabelTask);
QUARN_DECODES(LoginResponse);
QUARN_DECODES(OAuthTokenResponse);
QUARN_DECODES(Info);
QUARN_DECODES(RouteTable);
QUARN_DECODES(Paginated<Task>);
QUARN_DECODES(Paginated<Label>);
QUARN_DECODES(Paginated<CreatedTask>);
QUARN_DECODES(Paginated<TaskComment>);
QUARN_DECODES(Paginated<BotUser>);
QUARN_DECODES(Paginated<Project>);
QUARN_DECODES(Paginated<ProjectView>);
#undef QUARN_DECODES

}  // namespace quarn::client
