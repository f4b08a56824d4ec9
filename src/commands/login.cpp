#include "commands/login.hpp"

#include <algorithm>
#include <ostream>

#include "auth/login.hpp"
#include "base/strings.hpp"
#include "bootstrap/bot_token.hpp"
#include "commands/runtime.hpp"
#include "commands/sign_in_flags.hpp"
#include "config/config.hpp"
#include "credentials/store.hpp"
#include "trust/gate.hpp"

namespace quarn::commands {

namespace {

constexpr const char* kLoginLong =
    "Re-authenticates as you (the bot's owner) and mints a new API token\n"
    "for the bot configured in .quarn.yml. The new token replaces the\n"
    "existing one in the credential store.\n"
    "\n"
    "The default flow is OAuth 2.0 Authorization Code + PKCE — quarn opens\n"
    "the authorize URL in your browser and catches the redirect. If the\n"
    "browser runs on another machine, paste the URL it was redirected to\n"
    "back into the terminal instead. Use\n"
    "--token to paste in a personal API token, or --use-password / --username\n"
    "to force POST /login instead.\n"
    "\n"
    "Use this after revoking the bot's token in Kolvano's UI, or any time\n"
    "you want to rotate.";

// Mints a fresh token for the configured bot with the owner's credentials and stores it in
// place of the old one.
output::Status runLogin(const base::Context& ctx, const config::Config& cfg,
                        const trust::Gate& gate, const auth::LoginOptions& opts,
                        auth::Prompter& prompter, std::ostream& err) {
  if (auto ok = gate.Check(cfg.Server); !ok) return ok;
  // A new token that cannot be stored would be lost: check the store first.
  std::unique_ptr<credentials::Store> store = credentials::Default();
  if (auto ready = store->CheckWritable(); !ready) return ready;
  client::Client c(cfg.Server, "");
  QUARN_TRY(c.Token, auth::AcquireHumanToken(ctx, c, opts, &prompter));

  // The token is minted for the user that .quarn.yml names, and .quarn.yml is the
  // repository's: a changed file must not make the person mint a token for themselves (or for
  // anyone but one of their own bots) that the agent would then hold.
  QUARN_TRY(auto bots, c.ListBotUsers(ctx));
  bool owned = std::any_of(bots.begin(), bots.end(), [&](const client::BotUser& b) {
    return b.ID == cfg.Bot.UserID && b.Username == cfg.Bot.Username;
  });
  if (!owned) {
    return Fail(output::New(Code::ValidationError,
                            "bot {} (user id {}) in {} is not one of your bot users — run "
                            "`quarn init` to set the bot up again",
                            base::Quote(cfg.Bot.Username), cfg.Bot.UserID, cfg.Path()));
  }

  const bootstrap::MintWording wording{
      .NoPermissions = "no API token permissions available",
      .NoPlaintext = "POST /tokens did not return token plaintext",
      // login passes the failures of these two steps on as they are
      .MintFailed = "",
      .StoreFailed = ""};
  if (auto minted = bootstrap::MintBotToken(ctx, c, *store, cfg.Server, cfg.Bot.Username,
                                            cfg.Bot.UserID, "quarn (rotated)", wording);
      !minted) {
    return minted;
  }
  err << fmt::format("Rotated token for {} on {}\n", cfg.Bot.Username, cfg.Server);
  err.flush();
  return {};
}

}  // namespace

void addLoginCmd(Tree& tree) {
  auto f = std::make_shared<SignInFlags>();
  Command& cmd = tree.Add({.use = "login",
                           .shortHelp = "Mint a fresh API token for the bot user (rotation)",
                           .longHelp = kLoginLong});
  f->Add(*cmd.app,
         {.token = "JWT or personal API token (skips OAuth/password)",
          .usePassword = "use POST /login instead of the default OAuth flow",
          .username = "your Kolvano username (implies --use-password)",
          .password = "your Kolvano password (implies --use-password; prompted if empty)"});
  cmd.run = [f](Invocation& inv) -> Status {
    QUARN_TRY(auto cfg, loadConfig("run `quarn init` first"));
    std::unique_ptr<auth::StdPrompter> prompter = auth::NewStdPrompter();
    trust::Gate gate = defaultGate(*prompter);
    QUARN_TRY(auto opts, f->Options(*prompter, &inv.err));
    return runLogin(inv.ctx, cfg, gate, opts, *prompter, inv.err);
  };
}

}  // namespace quarn::commands
