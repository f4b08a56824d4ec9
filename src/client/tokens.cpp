#include "client/client.hpp"

namespace quarn::client {

Result<APIToken> Client::CreateToken(const base::Context& ctx, const APIToken& t) {
  APIToken out;
  if (auto st = Do(ctx, "POST", "/tokens", nullptr, t, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

}  // namespace quarn::client
