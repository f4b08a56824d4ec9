/*
 * Registers the version command, whose handler prints the tree's version; it holds tree by
 * reference, so tree must outlive it.
 */
#include "commands/version.hpp"

#include <ostream>

namespace quarn::commands {

void addVersionCmd(Tree& tree) {
  Command& cmd = tree.Add({.use = "version", .shortHelp = "Print the quarn version"});
  cmd.run = [&tree](Invocation& inv) -> Status {
    inv.out << tree.version() << "\n";
    return {};
  };
}

}  // namespace quarn::commands
