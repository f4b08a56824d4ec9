// Where quarn keeps its own files (the trust file, the credentials file): ~/.config/quarn.
// Never inside a repository: a token file there is one `git add -A` away from being
// published, and a file there may have been put there by whoever wrote the repository.
#pragma once

#include <string>

#include "output/error.hpp"

namespace quarn::fsutil {

// The cause when no home directory can be found.
extern const output::Sentinel ErrNoHome;  // "no home directory"
// The cause when the state directory would lie inside the git work tree being worked in.
extern const output::Sentinel ErrStateInWorkTree;  // "state directory inside a git work tree"

// The home directory: $HOME when it is an absolute path, else the password database's entry
// for this user. A relative HOME ("." included) would move quarn's files with the working
// directory, so it is never used. Fails with ErrNoHome when neither is an absolute path.
output::Result<std::string> HomeDir();

// HomeDir() + "/.config/quarn". Refused, with ErrStateInWorkTree as cause, when that directory
// (its links resolved as far as it exists) lies inside the git work tree around the working
// directory.
output::Result<std::string> StateDir();

// The password database's home directory for this user (getpwuid_r), or empty. Tests replace
// it, so that no test ever reaches the real user's home.
extern std::string (*PasswordDatabaseHome)();

}  // namespace quarn::fsutil
