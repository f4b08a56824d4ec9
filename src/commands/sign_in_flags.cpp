/*
 * Binds the sign-in options to this object's members, which are filled during parsing, so the
 * object must outlive that and Options is meant to be called afterwards.
 */
#include "commands/sign_in_flags.hpp"

#include "commands/secret_args.hpp"

namespace quarn::commands {

void SignInFlags::Add(CLI::App& app, const Help& help) {
  app.add_option("--token", token, help.token);
  app.add_flag("--use-password", usePassword, help.usePassword);
  app.add_option("--username", username, help.username);
  app.add_option("--password", password, help.password);
  app.add_option("--totp", totp, "TOTP code if your account requires 2FA");
}

output::Result<auth::LoginOptions> SignInFlags::Options(auth::Prompter& prompter,
                                                        std::ostream* out) const {
  auth::LoginOptions opts{token, usePassword, username, password, totp, out};
  // If token and password are both "-", the first input line is the token, the second the
  // password.
  QUARN_TRY_STATUS(readSecretFromStdin(opts.Token, prompter));
  QUARN_TRY_STATUS(readSecretFromStdin(opts.Password, prompter));
  return opts;
}

}  // namespace quarn::commands
