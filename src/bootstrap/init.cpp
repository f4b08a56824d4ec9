#include "bootstrap/init.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "auth/login.hpp"
#include "base/strings.hpp"
#include "base/sys_error.hpp"
#include "bootstrap/bot_token.hpp"
#include "bootstrap/botuser.hpp"
#include "bootstrap/buckets.hpp"
#include "bootstrap/progress.hpp"
#include "bootstrap/project_view.hpp"
#include "client/client.hpp"
#include "client/discover.hpp"
#include "config/plain_values.hpp"
#include "config/repo.hpp"
#include "credentials/store.hpp"
#include "fsutil/path.hpp"
#include "fsutil/root_dir.hpp"

namespace quarn::bootstrap {

namespace {

bool isConflictErr(const output::Error& e) { return e.Has(Code::Conflict); }

std::string schemeOf(std::string_view url, bool& explicitScheme) {
  url = base::TrimSpace(url);
  size_t sep = url.find("://");
  explicitScheme = sep != std::string_view::npos;
  return explicitScheme ? std::string(url.substr(0, sep)) : "";
}

// Where the config file goes: inside the repository (written through the root handle) or
// at a plain path outside it.
struct ConfigDest {
  std::string path;
  fsutil::RootDir* root = nullptr;  // null when the path lies outside the repository
  std::string rel;

  output::Result<bool> exists() const;
  output::Status save(config::Config& cfg) const;
};

struct OpenedRoot {
  std::string path;
  fsutil::RootDir handle;
};

output::Result<bool> ConfigDest::exists() const {
  if (root != nullptr) {
    auto st = root->Lstat(rel);
    if (st) return true;
    if (st.error().Is(base::ErrNotExist)) return false;
    return Fail(std::move(st.error()));
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

output::Status ConfigDest::save(config::Config& cfg) const {
  if (root != nullptr) return cfg.SaveInRoot(*root, rel);
  return cfg.SaveAs(path);
}

// The path relative to the repository root, decided by directory identity (device and
// inode), so links and other spellings of the root are recognised; empty when outside.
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

output::Result<OpenedRoot> openRepoRoot(const base::Context& ctx, const std::string& repoRoot) {
  std::string root = repoRoot;
  if (root.empty()) {
    auto detected = config::RepoRoot(ctx, "");
    if (!detected) {
      return Fail(output::WrapAs(Code::Unknown, std::move(detected.error()), "detect repo root: {}",
                                 detected.error()));
    }
    root = *detected;
  }
  auto handle = fsutil::RootDir::Open(root);
  if (!handle) {
    return Fail(output::WrapAs(Code::Unknown, std::move(handle.error()), "open repo root: {}",
                               handle.error()));
  }
  return OpenedRoot{root, std::move(*handle)};
}

output::Result<ConfigDest> newConfigDest(fsutil::RootDir& root, const std::string& repoRoot,
                                         const std::string& path) {
  auto rel = repoRelative(repoRoot, path);
  if (!rel) return ConfigDest{path, nullptr, ""};
  auto st = root.Lstat(*rel);
  if (!st && !st.error().Is(base::ErrNotExist)) {
    return Fail(output::WrapAs(Code::ValidationError, std::move(st.error()),
                               "refusing to write {}: {}", path, st.error()));
  }
  // The file is replaced, never written through: a link or anything but a regular file is
  // refused now, before anything is created on the server.
  if (st && !S_ISREG(st->st_mode)) {
    return Fail(
        output::New(Code::ValidationError, "refusing to write {}: not a regular file", path));
  }
  return ConfigDest{path, &root, *rel};
}

output::Status confirmOverwriteExistingConfig(const Options& opts, const ConfigDest& dest,
                                              auth::Prompter& prompter) {
  if (opts.OverwriteExistingConfig) return {};
  QUARN_TRY(bool exists, dest.exists());
  if (!exists) return {};
  auto answer = prompter.ReadLine(
      fmt::format("{} already exists. Overwrite (token + project + view get replaced)? [y/N]: ",
                  opts.ConfigPath));
  if (!answer) {
    return Fail(output::WrapAs(Code::Unknown, std::move(answer.error()),
                               "read overwrite confirmation: {}", answer.error()));
  }
  std::string a = base::UnicodeLower(base::TrimSpace(*answer));
  if (a == "y" || a == "yes") return {};
  return Fail(output::New(Code::Conflict,
                          "refusing to overwrite {} without confirmation (delete the file to "
                          "re-init)",
                          opts.ConfigPath));
}

// Trusts the typed server, or asks about the canonical one when discovery changed its scheme.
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

// One run of Init: the options as given, and what each step finds for the steps after it.
class InitRun {
 public:
  InitRun(const Options& opts, auth::Prompter& prompter, OpenedRoot root)
      : opts_(opts),
        prompter_(prompter),
        out_(opts.Out),
        store_(credentials::Default()),
        root_(std::move(root)) {}
  // dest_ points into root_.
  InitRun(const InitRun&) = delete;
  InitRun& operator=(const InitRun&) = delete;

  // Where .quarn.yml goes and whether it may be replaced, whether the token store can take
  // a token, and the bot's name: all settled before anything is created on the server.
  output::Status checkLocalSide(const base::Context&) {
    QUARN_TRY(dest_, newConfigDest(root_.handle, root_.path, opts_.ConfigPath));
    if (auto ok = confirmOverwriteExistingConfig(opts_, dest_, prompter_); !ok) return ok;
    // The token minted at the end must have a home: a store that cannot take it stops init
    // before anything is created on the server.
    if (auto ready = store_->CheckWritable(); !ready) {
      return Fail(output::WrapAs(Code::Unknown, std::move(ready.error()), "store bot token: {}",
                                 ready.error()));
    }
    if (!opts_.BotUsername.empty()) {
      botName_ = normalizeBotUsername(opts_.BotUsername, "");
      if (auto ok = validateBotUsername(botName_); !ok) return ok;
    } else {
      botName_ = config::SuggestedBotUsername(root_.path);
    }
    progress(out_, "Bot username will be {}", base::Quote(botName_));
    return {};
  }

  // The server: asked for when not given, found from what was typed, and trusted.
  output::Status connect(const base::Context& ctx) {
    std::string typed = opts_.Server;
    if (typed.empty()) {
      QUARN_TRY(auto answer, prompter_.ReadLine("Kolvano server URL: "));
      typed = std::string(base::TrimSpace(answer));
    }
    QUARN_TRY(server_, client::DiscoverServer(ctx, typed));
    // The server's URL reaches the agent prompt as it is written in .quarn.yml.
    if (!config::IsPlainURL(server_.BaseURL)) {
      return Fail(output::New(Code::ValidationError,
                              "server URL {} must be an http(s) URL without spaces, quotes, "
                              "backticks, angle brackets or control characters",
                              base::Quote(server_.BaseURL)));
    }
    trust::Gate defaultGate = trust::Default();
    const trust::Gate& gate = opts_.Trust != nullptr ? *opts_.Trust : defaultGate;
    if (auto ok = trustServer(gate, typed, server_.BaseURL); !ok) return ok;
    client_ = client::Client(server_.BaseURL, "");
    client_.Timeout = client::defaultHTTPTimeout;
    progress(out_, "Connected to Kolvano {} at {}", server_.Info.Version, server_.BaseURL);
    return {};
  }

  // The person's token: from here until the bot's token is stored, every call is made as
  // the person.
  output::Status signIn(const base::Context& ctx) {
    auth::LoginOptions login = opts_.SignIn;
    login.Out = out_;
    QUARN_TRY(client_.Token,
              auth::AcquireHumanToken(ctx, client_, login, &prompter_, opts_.OAuthFlow));
    return {};
  }

  output::Status chooseProjectAndView(const base::Context& ctx) {
    QUARN_TRY(project_, pickProject(ctx, client_, opts_.ProjectID, prompter_, out_));
    progress(out_, "Using project #{} {} (identifier={})", project_.ID, base::Quote(project_.Title),
             base::Quote(project_.Identifier));
    QUARN_TRY(view_, pickKanbanView(ctx, client_, project_.ID, opts_.ViewID, prompter_, out_));
    progress(out_, "Using view #{} {}", view_.ID, base::Quote(view_.Title));
    return {};
  }

  output::Status prepareBuckets(const base::Context& ctx) {
    QUARN_TRY(buckets_, bootstrapBuckets(ctx, client_, project_.ID, view_.ID, opts_, prompter_));
    return {};
  }

  // The bot user, found or made, with the project shared with it.
  output::Status setUpBot(const base::Context& ctx) {
    QUARN_TRY(bot_, resolveBotUser(ctx, client_, botName_, project_.Title, prompter_, out_));
    if (!config::IsPlainName(bot_.Username)) {
      return Fail(output::New(Code::ValidationError,
                              "the server named the bot user {}, which is not a plain user name",
                              base::Quote(bot_.Username)));
    }
    client::ProjectUser share;
    share.Username = bot_.Username;
    share.Permission = client::PermissionReadWrite;
    if (auto shared = client_.ShareProjectWithUser(ctx, project_.ID, share); shared) {
      progress(out_, "Shared project with {} (read+write)", base::Quote(bot_.Username));
    } else if (isConflictErr(shared.error())) {
      progress(out_, "Project already shared with {}", base::Quote(bot_.Username));
    } else {
      return Fail(output::WrapAs(Code::Unknown, std::move(shared.error()),
                                 "share project with bot: {}", shared.error()));
    }
    return {};
  }

  // The bot's token, minted and stored; the person's token is not used after it.
  output::Status mintToken(const base::Context& ctx) {
    const MintWording wording{
        .NoPermissions =
            "no API token permissions available — Kolvano /routes returned no "
            "matching groups",
        .NoPlaintext = "POST /tokens did not return a token plaintext — cannot continue",
        .MintFailed = "mint bot token",
        .StoreFailed = "store bot token"};
    if (auto minted = MintBotToken(ctx, client_, *store_, server_.BaseURL, bot_.Username, bot_.ID,
                                   "quarn for " + project_.Title, wording);
        !minted) {
      return minted;
    }
    client_.Token.clear();
    return {};
  }

  output::Status writeConfig(const base::Context&) {
    cfg_.Server = server_.BaseURL;
    cfg_.ProjectID = project_.ID;
    // Task ids such as "WEB-12" are printed to agents; an identifier that is not a plain name
    // is left out, and tasks are named "#12".
    if (config::IsPlainName(project_.Identifier)) {
      cfg_.ProjectIdentifier = project_.Identifier;
    } else if (!project_.Identifier.empty()) {
      progress(out_, "Project identifier is not a plain name; task IDs render as #NN");
    }
    cfg_.ViewID = view_.ID;
    cfg_.Buckets = buckets_;
    cfg_.Bot = {bot_.Username, bot_.ID};
    // The server's frontend URL goes into every task's url and the agent prompt: one that is
    // not a plain URL counts as absent.
    cfg_.FrontendURL =
        config::IsPlainURL(server_.Info.FrontendURL) ? server_.Info.FrontendURL : server_.BaseURL;
    if (auto saved = dest_.save(cfg_); !saved) {
      return Fail(output::WrapAs(Code::Unknown, std::move(saved.error()), "write {}: {}",
                                 opts_.ConfigPath, saved.error()));
    }
    progress(out_, "Wrote {}", opts_.ConfigPath);
    return {};
  }

  // The agent hooks the person chose; a failed installation is reported, not fatal.
  output::Result<InitReport> installHooks() {
    QUARN_TRY(auto choices,
              offerAgentHooks(prompter_, out_, {opts_.InstallClaudeCode, opts_.InstallOpenCode},
                              opts_.ClaudeCodeFlagSet, opts_.OpenCodeFlagSet, opts_.NoHooks));
    bool hooksFailed = false;
    if (auto installed = installAgentHooks(root_.handle, choices, out_); !installed) {
      hooksFailed = true;
      if (out_ != nullptr) {
        *out_ << fmt::format("  ! hook install failed: {} (you can paste the snippets manually)\n",
                             installed.error());
      }
    }
    return InitReport{std::move(cfg_), bot_, choices, hooksFailed};
  }

 private:
  const Options& opts_;
  auth::Prompter& prompter_;
  std::ostream* out_;
  std::unique_ptr<credentials::Store> store_;
  OpenedRoot root_;
  ConfigDest dest_;
  std::string botName_;
  client::DiscoveredServer server_;
  client::Client client_;
  client::Project project_;
  client::ProjectView view_;
  config::Buckets buckets_;
  client::BotUser bot_;
  config::Config cfg_;
};

}  // namespace

output::Result<InitReport> Init(const base::Context& ctx, const Options& opts) {
  if (opts.ConfigPath.empty()) {
    return Fail(output::New(Code::ValidationError, "ConfigPath is required"));
  }
  std::unique_ptr<auth::StdPrompter> ownPrompter;
  auth::Prompter* prompter = opts.Prompter;
  if (prompter == nullptr) {
    ownPrompter = auth::NewStdPrompter();
    prompter = ownPrompter.get();
  }
  QUARN_TRY(auto root, openRepoRoot(ctx, opts.RepoRoot));
  InitRun run(opts, *prompter, std::move(root));
  // The steps in order; the first that fails ends the run.
  for (auto step : {&InitRun::checkLocalSide, &InitRun::connect, &InitRun::signIn,
                    &InitRun::chooseProjectAndView, &InitRun::prepareBuckets, &InitRun::setUpBot,
                    &InitRun::mintToken, &InitRun::writeConfig}) {
    QUARN_TRY_STATUS((run.*step)(ctx));
  }
  return run.installHooks();
}

}  // namespace quarn::bootstrap
