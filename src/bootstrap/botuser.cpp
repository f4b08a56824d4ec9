/*
 * Turns a wanted username into a bot user, by reusing one the person owns or by creating it.
 * resolveBotUser loops: it looks the name up, asks confirmReuse about a match, otherwise tries to
 * create the bot, and goes round again with the answer of promptForReplacementName when the name
 * was declined or taken. The functions that check and prefix a name stand apart from that loop,
 * which does not call them.
 */
#include "bootstrap/botuser.hpp"

#include <regex>

#include "base/strings.hpp"
#include "bootstrap/progress.hpp"

namespace quarn::bootstrap {

namespace {

const std::regex& botUsernamePattern() {
  // The static is built on the first call and shared afterwards, which spares compiling the
  // expression for each check. One lowercase letter or digit must follow the prefix, so "bot-" and
  // "bot-.x" fail.
  static const std::regex pattern("^bot-[a-z0-9][a-z0-9._-]*$");
  return pattern;
}

// Kolvano reserves these names for its share-link users.
const std::regex& linkShareSuffix() {
  // Only digits may follow: bot-link-share-7 is reserved, bot-link-share-7a is not.
  static const std::regex pattern("^bot-link-share-[0-9]+$");
  return pattern;
}

}  // namespace

output::Status validateBotUsername(const std::string& name) {
  if (!std::regex_match(name, botUsernamePattern())) {
    return Fail(output::New(Code::ValidationError,
                            "invalid bot username {}: must start with `bot-` and contain only "
                            "lowercase letters, digits, hyphens, underscores, and dots",
                            base::Quote(name)));
  }
  // Reserved names satisfy the first pattern too, so they need this second check and get a message
  // of their own.
  if (std::regex_match(name, linkShareSuffix())) {
    return Fail(output::New(
        Code::ValidationError,
        "invalid bot username {}: `link-share-N` is reserved by Kolvano for share-link users",
        base::Quote(name)));
  }
  return {};
}

// The prefix test is case-sensitive: "Bot-Foo" becomes "bot-Bot-Foo", whose capitals
// validateBotUsername refuses.
std::string normalizeBotUsername(const std::string& override, const std::string& suggested) {
  if (override.empty()) return suggested;
  if (override.starts_with("bot-")) return override;
  return "bot-" + override;
}

bool isUsernameTakenErr(const output::Error* e) {
  // A null e counts as no match, as does the right text under another code such as Conflict.
  if (e == nullptr || e->code() != Code::ValidationError) return false;
  std::string message = base::UnicodeLower(e->message());
  return message.find("username already exists") != std::string::npos ||
         message.find("user with this username") != std::string::npos;
}

output::Result<bool> confirmReuse(auth::Prompter& prompter, std::ostream* w,
                                  const std::string& username) {
  if (w != nullptr)
    *w << fmt::format("Bot user {} already exists and is owned by you.\n", base::Quote(username));
  auto answer = prompter.ReadLine("Reuse it? [Y/n]: ");
  if (!answer) {
    return Fail(output::WrapAs(Code::Unknown, std::move(answer.error()), "read confirmation: {}",
                               answer.error()));
  }
  std::string a = base::UnicodeLower(base::TrimSpace(*answer));
  // Enter alone means yes; an answer outside these three, such as "sure", declines.
  return a.empty() || a == "y" || a == "yes";
}

output::Result<std::string> promptForReplacementName(auth::Prompter& prompter, std::ostream* w,
                                                     const std::string& previous,
                                                     bool ownedByOther) {
  std::string suggestion = "bot-" + suggestPetname();
  if (w != nullptr) {
    if (ownedByOther) {
      *w << fmt::format("Bot username {} is taken by another user.\n", base::Quote(previous));
    } else {
      *w << "Pick a different bot username.\n";
    }
    *w << fmt::format("Suggestion: {}\n", suggestion);
    // The question goes out through prompter rather than w, so buffered text must be flushed to
    // appear before it.
    w->flush();
  }
  auto answer = prompter.ReadLine(fmt::format("New bot username [{}]: ", suggestion));
  if (!answer) {
    return Fail(output::WrapAs(Code::Unknown, std::move(answer.error()), "read username: {}",
                               answer.error()));
  }
  std::string name(base::TrimSpace(*answer));
  if (name.empty()) name = suggestion;
  if (!name.starts_with("bot-")) name = "bot-" + name;
  // Compared after the prefix is added, so with "bot-old" as previous both "old" and "bot-old" are
  // refused.
  if (name == previous) {
    return Fail(output::New(Code::ValidationError, "new bot username must differ from {}",
                            base::Quote(previous)));
  }
  return name;
}

output::Result<client::BotUser> resolveBotUser(const base::Context& ctx, client::Client& c,
                                               std::string username,
                                               const std::string& projectTitle,
                                               auth::Prompter& prompter, std::ostream* w) {
  for (;;) {
    auto existing = c.FindMyBotByUsername(ctx, username);
    // A server without bot users says so already when asked for the listing, and that says
    // more than this step could: it goes up as it is. Any other failure of the listing is
    // this step's own.
    if (!existing && existing.error().Has(Code::BotUsersUnavailable)) {
      return Fail(std::move(existing.error()));
    }
    if (!existing) {
      return Fail(output::WrapAs(Code::Unknown, std::move(existing.error()),
                                 "look up existing bots: {}", existing.error()));
    }
    // A failed lookup has returned by now; what is left is a bot that was found or an empty
    // result, and the latter goes on to creation.
    if (*existing) {
      QUARN_TRY(auto reuse, confirmReuse(prompter, w, username));
      if (reuse) {
        progress(w, "Reusing existing bot user {} (id={})", base::Quote((*existing)->Username),
                 (*existing)->ID);
        return **existing;
      }
      QUARN_TRY(auto next, promptForReplacementName(prompter, w, username, false));
      username = next;
      continue;
    }
    auto created = c.CreateBotUser(ctx, username, "quarn bot for " + projectTitle);
    if (created) {
      progress(w, "Created bot user {} (id={})", base::Quote(created->Username), created->ID);
      return *created;
    }
    // Only a taken name starts another round; other creation failures are returned unchanged.
    if (!isUsernameTakenErr(created.error().FindCoded())) return Fail(std::move(created.error()));
    QUARN_TRY(auto next, promptForReplacementName(prompter, w, username, true));
    username = next;
  }
}

}  // namespace quarn::bootstrap
