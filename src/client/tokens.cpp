#include "client/client.hpp"

namespace quarn::client {

Result<APIToken> Client::CreateToken(const base::Context& ctx, const APIToken& t) {
  APIToken out;
  if (auto st = Do(ctx, "POST", "/tokens", nullptr, t, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

Status Client::DeleteToken(const base::Context& ctx, int64_t id) {
  return Do(ctx, "DELETE", fmt::format("/tokens/{}", id), nullptr, nullptr, nullptr);
}

}  // namespace quarn::client
