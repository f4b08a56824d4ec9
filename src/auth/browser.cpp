#include "auth/browser.hpp"

#include "base/process.hpp"

namespace quarn::auth {

void openBrowser(const base::Context&, const std::string& url) {
  for (std::string_view name : kURLOpeners) {
    if (!base::LookPath(std::string(name))) continue;
    // Failing to start changes nothing: the printed URL remains.
    (void)base::StartDetached({std::string(name), url});
    return;
  }
}

}  // namespace quarn::auth
