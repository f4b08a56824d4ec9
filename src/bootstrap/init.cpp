#include "bootstrap/init.hpp"

#include <sys/stat.h>

#include "auth/login.hpp"
#include "base/strings.hpp"
#include "base/sys_error.hpp"
#include "bootstrap/bot_token.hpp"
#include "bootstrap/botuser.hpp"
#include "bootstrap/buckets.hpp"
#include "bootstrap/progress.hpp"
#include "bootstrap/project_view.hpp"
#include "client/discover.hpp"
#include "client/routes.hpp"
#include "config/plain_values.hpp"
#include "config/repo.hpp"
#include "credentials/store.hpp"
#include "fsutil/path.hpp"

namespace quarn::bootstrap {

namespace {

bool isConflictErr(const output::Error& e) {
  const output::Error* coded = e.FindCoded();
  return coded != nullptr && coded->code() == Code::Conflict;
}

std::string schemeOf(std::string_view url, bool& explicitScheme) {
  url = base::TrimSpace(url);
  size_t sep = url.find("://");
  explicitScheme = sep != std::string_view::npos;
  return explicitScheme ? std::string(url.substr(0, sep)) : "";
}

}  // namespace

output::Result<bool> configDest::exists() const {
  if (root != nullptr) {
    auto st = root->Lstat(rel);
    if (st) return true;
    if (st.error().Is(base::ErrNotExist)) return false;
    return Fail(std::move(st.error()));
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

output::Status configDest::save(config::Config& cfg) const {
  if (root != nullptr) return cfg.SaveInRoot(*root, rel);
  return cfg.SaveAs(path);
}

std::optional<std::string> repoRelative(const std::string& repoRoot, const std::string& path) {
  struct stat rootStat {};
  if (::stat(repoRoot.c_str(), &rootStat) != 0) return std::nullopt;
  auto abs = fsutil::Abs(path);
  if (!abs) return std::nullopt;
  std::string dir = fsutil::Dir(*abs);
  for (;;) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_dev == rootStat.st_dev &&
        st.st_ino == rootStat.st_ino) {
      std::string rest = abs->substr(dir.size());
      while (rest.starts_with("/")) rest.erase(0, 1);
      if (rest.empty()) return std::nullopt;
      return rest;
    }
    std::string parent = fsutil::Dir(dir);
    if (parent == dir) return std::nullopt;
    dir = parent;
  }
}

output::Result<openedRoot> openRepoRoot(const base::Context& ctx, const std::string& repoRoot) {
  std::string root = repoRoot;
  if (root.empty()) {
    auto detected = config::RepoRoot(ctx, "");
    if (!detected) {
      return Fail(
          output::Wrap(Code::Unknown, detected.error(), "detect repo root: {}", detected.error()));
    }
    root = *detected;
  }
  auto handle = fsutil::RootDir::Open(root);
  if (!handle) {
    return Fail(output::Wrap(Code::Unknown, handle.error(), "open repo root: {}", handle.error()));
  }
  return openedRoot{root, std::move(*handle)};
}

output::Result<configDest> newConfigDest(fsutil::RootDir& root, const std::string& repoRoot,
                                         const std::string& path) {
  auto rel = repoRelative(repoRoot, path);
  if (!rel) return configDest{path, nullptr, ""};
  auto st = root.Lstat(*rel);
  if (!st && !st.error().Is(base::ErrNotExist)) {
    return Fail(output::Wrap(Code::ValidationError, st.error(), "refusing to write {}: {}", path,
                             st.error()));
  }
  // The file is replaced, never written through: a link or anything but a regular file is
  // refused now, before anything is created on the server.
  if (st && !S_ISREG(st->st_mode)) {
    return Fail(
        output::New(Code::ValidationError, "refusing to write {}: not a regular file", path));
  }
  return configDest{path, &root, *rel};
}

output::Status confirmOverwriteExistingConfig(const Options& opts, const configDest& dest,
                                              auth::Prompter& prompter) {
  if (opts.OverwriteExistingConfig) return {};
  auto exists = dest.exists();
  if (!exists) return Fail(std::move(exists.error()));
  if (!*exists) return {};
  auto answer = prompter.ReadLine(
      fmt::format("{} already exists. Overwrite (token + project + view get replaced)? [y/N]: ",
                  opts.ConfigPath));
  if (!answer) {
    return Fail(output::Wrap(Code::Unknown, answer.error(), "read overwrite confirmation: {}",
                             answer.error()));
  }
  std::string a = base::UnicodeLower(base::TrimSpace(*answer));
  if (a == "y" || a == "yes") return {};
  return Fail(output::New(Code::Conflict,
                          "refusing to overwrite {} without confirmation (delete the file to "
                          "re-init)",
                          opts.ConfigPath));
}

output::Status trustServer(const trust::Gate& gate, const std::string& typed,
                           const std::string& canonical) {
  bool typedExplicit = false, canonicalExplicit = false;
  std::string typedScheme = schemeOf(typed, typedExplicit);
  std::string canonicalScheme = schemeOf(canonical, canonicalExplicit);
  // Typing the server counts as agreeing to it, unless discovery settled on another scheme.
  if (typedExplicit && !base::EqualFold(typedScheme, canonicalScheme)) {
    return gate.Check(canonical);
  }
  return gate.Record(canonical);
}

output::Result<Result> Init(const base::Context& ctx, Options& opts) {
  if (opts.ConfigPath.empty()) {
    return Fail(output::New(Code::ValidationError, "ConfigPath is required"));
  }
  std::unique_ptr<auth::StdPrompter> ownPrompter;
  if (opts.Prompter == nullptr) {
    ownPrompter = auth::NewStdPrompter();
    opts.Prompter = ownPrompter.get();
  }
  auth::Prompter& prompter = *opts.Prompter;
  std::ostream* out = opts.Out;
  std::unique_ptr<credentials::Store> store = credentials::Default();

  auto root = openRepoRoot(ctx, opts.RepoRoot);
  if (!root) return Fail(std::move(root.error()));
  auto dest = newConfigDest(root->handle, root->path, opts.ConfigPath);
  if (!dest) return Fail(std::move(dest.error()));
  if (auto ok = confirmOverwriteExistingConfig(opts, *dest, prompter); !ok) return Fail(ok.error());
  // The token minted at the end must have a home: a store that cannot take it stops init
  // before anything is created on the server.
  if (auto ready = store->CheckWritable(); !ready) {
    return Fail(output::Wrap(Code::Unknown, ready.error(), "store bot token: {}", ready.error()));
  }

  std::string botName;
  if (!opts.BotUsername.empty()) {
    botName = normalizeBotUsername(opts.BotUsername, "");
    if (auto ok = validateBotUsername(botName); !ok) return Fail(ok.error());
  } else {
    botName = config::SuggestedBotUsername(root->path);
  }
  progress(out, "Bot username will be {}", base::Quote(botName));

  if (opts.Server.empty()) {
    auto typed = prompter.ReadLine("Kolvano server URL: ");
    if (!typed) return Fail(std::move(typed.error()));
    opts.Server = std::string(base::TrimSpace(*typed));
  }
  auto server = client::DiscoverServer(ctx, opts.Server);
  if (!server) return Fail(std::move(server.error()));
  trust::Gate defaultGate = trust::Default();
  const trust::Gate& gate = opts.Trust != nullptr ? *opts.Trust : defaultGate;
  // The server's URL reaches the agent prompt as it is written in .quarn.yml.
  if (!config::IsPlainURL(server->BaseURL)) {
    return Fail(output::New(Code::ValidationError,
                            "server URL {} must be an http(s) URL without spaces, quotes, "
                            "backticks, angle brackets or control characters",
                            base::Quote(server->BaseURL)));
  }
  if (auto ok = trustServer(gate, opts.Server, server->BaseURL); !ok) return Fail(ok.error());
  opts.Server = server->BaseURL;

  client::Client c = client::New(server->BaseURL, "");
  c.Timeout = client::defaultHTTPTimeout;
  progress(out, "Connected to Kolvano {} at {}", server->Info.Version, server->BaseURL);

  auth::LoginOptions login{opts.HumanToken,    opts.HumanUsePassword, opts.HumanUsername,
                           opts.HumanPassword, opts.HumanTOTP,        out};
  auto humanToken = auth::AcquireHumanToken(ctx, c, login, &prompter, opts.OAuthFlow);
  if (!humanToken) return Fail(std::move(humanToken.error()));
  // From here until the bot's token is stored, every call is made as the person.
  c.Token = std::move(*humanToken);

  auto project = pickProject(ctx, c, opts.ProjectID, prompter, out);
  if (!project) return Fail(std::move(project.error()));
  progress(out, "Using project #{} {} (identifier={})", project->ID, base::Quote(project->Title),
           base::Quote(project->Identifier));
  auto view = pickKanbanView(ctx, c, project->ID, opts.ViewID, prompter, out);
  if (!view) return Fail(std::move(view.error()));
  progress(out, "Using view #{} {}", view->ID, base::Quote(view->Title));

  auto buckets = bootstrapBuckets(ctx, c, project->ID, view->ID, opts, prompter);
  if (!buckets) return Fail(std::move(buckets.error()));
  auto bot = resolveBotUser(ctx, c, botName, project->Title, prompter, out);
  if (!bot) return Fail(std::move(bot.error()));
  if (!config::IsPlainName(bot->Username)) {
    return Fail(output::New(Code::ValidationError,
                            "the server named the bot user {}, which is not a plain user name",
                            base::Quote(bot->Username)));
  }

  client::ProjectUser share;
  share.Username = bot->Username;
  share.Permission = client::PermissionReadWrite;
  if (auto shared = c.ShareProjectWithUser(ctx, project->ID, share); shared) {
    progress(out, "Shared project with {} (read+write)", base::Quote(bot->Username));
  } else if (isConflictErr(shared.error())) {
    progress(out, "Project already shared with {}", base::Quote(bot->Username));
  } else {
    return Fail(
        output::Wrap(Code::Unknown, shared.error(), "share project with bot: {}", shared.error()));
  }

  auto routes = c.Routes(ctx);
  if (!routes) {
    return Fail(output::Wrap(Code::Unknown, routes.error(), "fetch /routes: {}", routes.error()));
  }
  client::Permissions permissions = client::PermissionsForBot(*routes);
  if (permissions.empty()) {
    return Fail(output::New(Code::Unknown,
                            "no API token permissions available — Kolvano /routes returned no "
                            "matching groups"));
  }
  client::APIToken request;
  request.Title = "quarn for " + project->Title;
  request.Permissions = permissions;
  request.ExpiresAt = client::FarFuture;
  request.OwnerID = bot->ID;
  auto minted = c.CreateToken(ctx, request);
  if (!minted) {
    return Fail(output::Wrap(Code::Unknown, minted.error(), "mint bot token: {}", minted.error()));
  }
  if (minted->Token.empty()) {
    return Fail(output::New(Code::Unknown,
                            "POST /tokens did not return a token plaintext — cannot continue"));
  }
  if (auto stored = StoreOrRevoke(ctx, c, *store, server->BaseURL, bot->Username, *minted);
      !stored) {
    return Fail(output::Wrap(Code::Unknown, stored.error(), "store bot token: {}", stored.error()));
  }
  c.Token.clear();

  config::Config cfg;
  cfg.Server = server->BaseURL;
  cfg.ProjectID = project->ID;
  // Task ids such as "WEB-12" are printed to agents; an identifier that is not a plain name
  // is left out, and tasks are named "#12".
  if (config::IsPlainName(project->Identifier)) {
    cfg.ProjectIdentifier = project->Identifier;
  } else if (!project->Identifier.empty()) {
    progress(out, "Project identifier is not a plain name; task IDs render as #NN");
  }
  cfg.ViewID = view->ID;
  cfg.Buckets = *buckets;
  cfg.Bot = {bot->Username, bot->ID};
  // The server's frontend URL goes into every task's url and the agent prompt: one that is
  // not a plain URL counts as absent.
  cfg.FrontendURL =
      config::IsPlainURL(server->Info.FrontendURL) ? server->Info.FrontendURL : server->BaseURL;
  if (auto saved = dest->save(cfg); !saved) {
    return Fail(
        output::Wrap(Code::Unknown, saved.error(), "write {}: {}", opts.ConfigPath, saved.error()));
  }
  progress(out, "Wrote {}", opts.ConfigPath);

  auto choices = offerAgentHooks(prompter, out, {opts.InstallClaudeCode, opts.InstallOpenCode},
                                 opts.ClaudeCodeFlagSet, opts.OpenCodeFlagSet, opts.NoHooks);
  if (!choices) return Fail(std::move(choices.error()));
  bool hooksFailed = false;
  if (auto installed = installAgentHooks(root->handle, *choices, out); !installed) {
    hooksFailed = true;
    if (out != nullptr) {
      *out << fmt::format("  ! hook install failed: {} (you can paste the snippets manually)\n",
                          installed.error());
    }
  }
  return Result{std::move(cfg), *bot, *choices, hooksFailed};
}

}  // namespace quarn::bootstrap
