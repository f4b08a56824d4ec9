// The flags with which a person signs in to the server for the commands that act as them
// (init, login): a token they hold, or a password login, else the browser.
#pragma once

#include <ostream>
#include <string>

#include "auth/login.hpp"
#include "auth/prompter.hpp"
#include "commands/tree.hpp"
#include "output/error.hpp"

namespace quarn::commands {

struct SignInFlags {
  std::string token, username, password, totp;
  bool usePassword = false;

  // The help texts of the flags that each command words its own way; --totp reads the same
  // everywhere.
  struct Help {
    const char* token;
    const char* usePassword;
    const char* username;
    const char* password;
  };

  // Declares --token, --use-password, --username, --password and --totp, in that order.
  void Add(CLI::App& app, const Help& help);

  // The options for auth::AcquireHumanToken, with a token or password of "-" read from
  // standard input through the prompter (secret_args.hpp).
  output::Result<auth::LoginOptions> Options(auth::Prompter& prompter, std::ostream* out) const;
};

}  // namespace quarn::commands
