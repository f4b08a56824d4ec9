/*
 * Creates and deletes API tokens: creation returns the token filled in from the answer, deletion
 * only whether the call succeeded.
 */
#include "client/client.hpp"

namespace quarn::client {

Result<APIToken> Client::CreateToken(const base::Context& ctx, const APIToken& t) {
  APIToken out;
  QUARN_TRY_STATUS(Do(ctx, "POST", "/tokens", nullptr, t, &out));
  return out;
}

Status Client::DeleteToken(const base::Context& ctx, int64_t id) {
  return Do(ctx, "DELETE", fmt::format("/tokens/{}", id), nullptr, nullptr, nullptr);
}

}  // namespace quarn::client
