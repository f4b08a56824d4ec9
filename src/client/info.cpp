/*
 * Asks the server for /info with one GET and returns the decoded answer.
 */
#include "client/client.hpp"

namespace quarn::client {

Result<Info> Client::Info(const base::Context& ctx) {
  // Qualified because plain Info names this method inside the class.
  client::Info out;
  QUARN_TRY_STATUS(Do(ctx, "GET", "/info", nullptr, nullptr, &out));
  return out;
}

}  // namespace quarn::client
