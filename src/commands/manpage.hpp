// The manual page quarn(1), made from the live command tree so that it always lists exactly
// the commands, aliases, help texts and flags the program has.
#pragma once

#include <string>
#include <string_view>

#include "commands/tree.hpp"

namespace quarn::commands {

// The page in roff with the man macros: name and synopsis, one subsection per command (use
// line, aliases, long help or else short help, flags), then exit status, environment and
// files. Every character that roff would read as markup is escaped and every non-ASCII
// character is written as a \[uXXXX] escape, so the page renders the same under any locale.
std::string ManPage(const Tree& tree);

// Text escaped for one roff input line: backslashes, hyphens as minus signs, non-ASCII as
// \[uXXXX], and a leading "." or "'" made harmless.
std::string RoffEscape(std::string_view text);

}  // namespace quarn::commands
