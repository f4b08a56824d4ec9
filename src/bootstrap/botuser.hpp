// The bot user that does all later server work for a repository: its name rules, and finding
// the human's existing bot or creating one, with a replacement name negotiated when the
// wanted one is declined or belongs to someone else.
#pragma once

#include <ostream>
#include <string>

#include "auth/prompter.hpp"
#include "base/context.hpp"
#include "client/client.hpp"
#include "output/error.hpp"

namespace quarn::bootstrap {

output::Status validateBotUsername(const std::string& name);

// "bot-" in front of an override that lacks it; an empty override gives the suggestion.
std::string normalizeBotUsername(const std::string& override, const std::string& suggested);

output::Result<client::BotUser> resolveBotUser(const base::Context& ctx, client::Client& c,
                                               std::string username,
                                               const std::string& projectTitle,
                                               auth::Prompter& prompter, std::ostream* w);

output::Result<bool> confirmReuse(auth::Prompter& prompter, std::ostream* w,
                                  const std::string& username);
output::Result<std::string> promptForReplacementName(auth::Prompter& prompter, std::ostream* w,
                                                     const std::string& previous,
                                                     bool ownedByOther);

// Whether a refused bot creation means the name belongs to another user.
bool isUsernameTakenErr(const output::Error* e);

// A random adjective and animal, lower case, joined by "-" ("brave-otter").
std::string suggestPetname();

}  // namespace quarn::bootstrap
