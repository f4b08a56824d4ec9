// The program's command tree and the entry that runs it.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "commands/tree.hpp"

namespace quarn::commands {

// The tree of the quarn command with every subcommand registered, in a fresh instance.
std::unique_ptr<Tree> Root(const std::string& version);

// Runs the command line (without the program name) and returns the exit status: 0 on
// success, 1 after printing the error envelope on err.
int Execute(const std::string& version, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

}  // namespace quarn::commands
