#include "commands/runtime.hpp"

#include <chrono>

#include "auth/prompter.hpp"
#include "config/frontend_urls.hpp"
#include "config/plain_values.hpp"

namespace quarn::commands {

trust::Prompter interactive(auth::Prompter& prompter) {
  if (auth::IsTerminal(0) && auth::IsTerminal(2)) return trust::PrompterOf(prompter);
  return {};
}

trust::Gate defaultGate(auth::Prompter& prompter) { return trust::Default(interactive(prompter)); }

output::Result<config::Config> loadConfig(std::string_view remedy) {
  auto path = config::Find("");
  if (!path) {
    if (path.error().Is(config::ErrNotFound)) {
      return Fail(output::WrapAs(Code::NotConfigured, std::move(path.error()),
                                 "no .quarn.yml found — {}", remedy));
    }
    return Fail(std::move(path.error()));
  }
  return config::Load(*path);
}

namespace {

// What task commands tell a person who has no .quarn.yml.
constexpr std::string_view kRunInit = "run `quarn init` in your repo first";

}  // namespace

output::Result<Runtime> loadRuntime(const base::Context& ctx) {
  QUARN_TRY(auto cfg, loadConfig(kRunInit));
  std::unique_ptr<auth::Prompter> prompter = auth::NewStdPrompter();
  trust::Gate gate = defaultGate(*prompter);
  return newRuntime(ctx, std::move(cfg), gate, *credentials::Default());
}

output::Result<Runtime> loadQuietRuntime(const base::Context& ctx) {
  QUARN_TRY(auto cfg, loadConfig(kRunInit));
  return newRuntime(ctx, std::move(cfg), trust::Default(), *credentials::Default());
}

output::Result<std::shared_ptr<Runtime>> loadRuntime(const Invocation& inv) {
  if (inv.runtimeSource) return inv.runtimeSource(inv.ctx);
  QUARN_TRY(auto rt, loadRuntime(inv.ctx));
  return std::make_shared<Runtime>(std::move(rt));
}

output::Result<Runtime> newRuntime(const base::Context& ctx, config::Config cfg,
                                   const trust::Gate& gate, credentials::Store& store) {
  // Nothing reaches the server before its origin is trusted.
  QUARN_TRY_STATUS(gate.Check(cfg.Server));
  auto token = store.Get(cfg.Server, cfg.Bot.Username);
  if (!token) {
    return Fail(output::WrapAs(Code::AuthError, std::move(token.error()),
                               "no token for {} on {} — run `quarn login` to mint a fresh one",
                               cfg.Bot.Username, cfg.Server));
  }
  client::Client c(cfg.Server, *token);
  Runtime rt{std::move(cfg), std::move(c)};
  if (rt.cfg.HTTPTimeout > base::Duration::zero()) rt.client.Timeout = rt.cfg.HTTPTimeout;
  rt.client.UserID = rt.cfg.Bot.UserID;
  if (rt.cfg.FrontendURL.empty()) {
    if (auto kept = config::KeptFrontendURL(rt.cfg)) {
      // Kept because the file could not take it then; one that can now does.
      [[maybe_unused]] auto added = rt.cfg.AddFrontendURL(*kept);
      rt.cfg.FrontendURL = *kept;
    } else {
      rt.backfillFrontendURL(ctx);
    }
  }
  return rt;
}

void Runtime::backfillFrontendURL(const base::Context& ctx) {
  base::Context limited = ctx.WithTimeout(std::chrono::seconds(5));
  auto info = client.Info(limited);
  if (!info) return;
  // The server's text goes into every task's url and into the agent prompt: a value that is
  // not a plain URL counts as absent.
  const std::string& url = config::IsPlainURL(info->FrontendURL) ? info->FrontendURL : cfg.Server;
  // A file that may not take the line has the value kept in the state directory; a failed
  // save only means the next run asks again.
  if (auto saved = cfg.AddFrontendURL(url); saved && !*saved) {
    [[maybe_unused]] auto kept = config::KeepFrontendURL(cfg, url);
  }
}

void Runtime::withURLs(client::Task& task) const {
  task.URL = cfg.TaskURL(task.ID);
  for (auto& [kind, related] : task.RelatedTasks) {
    for (auto& other : related) {
      if (other) other->URL = cfg.TaskURL(other->ID);
    }
  }
}

void Runtime::withURLs(std::vector<client::Task>& tasks) const {
  for (auto& task : tasks) withURLs(task);
}

output::Status writeText(std::ostream& out, std::string text) {
  text += '\n';
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) return output::Fail(output::Error("write standard output: write failed"));
  return {};
}

}  // namespace quarn::commands
