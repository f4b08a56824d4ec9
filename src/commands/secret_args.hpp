// Secrets given on the command line: every local user can read a process's arguments in
// /proc/PID/cmdline for as long as it runs, so their bytes are overwritten as soon as the
// arguments are copied, and "-" reads the secret from standard input instead.
#pragma once

#include <string>

#include "auth/prompter.hpp"
#include "output/error.hpp"

namespace quarn::commands {

// Overwrites, in the process's own argument memory, the values of --token, --password and
// --totp ("--token VALUE" and "--token=VALUE"), up to a "--". Call it once the arguments
// have been copied.
void ScrubSecretArgs(int argc, char** argv);

// A flag value of "-" stands for one line read from standard input through the prompter
// (without its line ending); any other value is kept.
output::Status readSecretFromStdin(std::string& value, auth::Prompter& prompter);

}  // namespace quarn::commands
