#include "client/client.hpp"

namespace quarn::client {

Result<Info> Client::Info(const base::Context& ctx) {
  client::Info out;
  if (auto st = Do(ctx, "GET", "/info", nullptr, nullptr, &out); !st) {
    return output::Fail(std::move(st.error()));
  }
  return out;
}

}  // namespace quarn::client
