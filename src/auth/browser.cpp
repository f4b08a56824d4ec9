#include "auth/browser.hpp"

#include "base/process.hpp"

namespace quarn::auth {

void openBrowser(const base::Context& ctx, const std::string& url) {
  for (std::string_view name : kURLOpeners) {
    auto path = base::LookPath(std::string(name));
    if (!path) continue;
    base::ProcessOptions options;
    options.argv = {*path, url};
    options.passStderr = true;
    // A failing opener changes nothing: the printed URL remains.
    (void)base::RunProcess(ctx, options);
    return;
  }
}

}  // namespace quarn::auth
