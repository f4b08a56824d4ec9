#include "commands/root.hpp"

#include <new>
#include <ostream>

#include "base/envelope.hpp"
#include "commands/api.hpp"
#include "commands/claim.hpp"
#include "commands/close_merged.hpp"
#include "commands/completion.hpp"
#include "commands/create.hpp"
#include "commands/graph.hpp"
#include "commands/init.hpp"
#include "commands/list.hpp"
#include "commands/login.hpp"
#include "commands/mcp.hpp"
#include "commands/prime.hpp"
#include "commands/release.hpp"
#include "commands/show.hpp"
#include "commands/update.hpp"
#include "commands/version.hpp"

namespace quarn::commands {

std::unique_ptr<Tree> Root(const std::string& version) {
  auto tree = std::make_unique<Tree>("quarn", "quarn — a pellets-shaped CLI for Kolvano", version);
  // Subcommands in the order users meet them in help pages.
  addVersionCmd(*tree);
  addInitCmd(*tree);
  addListCmd(*tree);
  addShowCmd(*tree);
  addCreateCmd(*tree);
  addUpdateCmd(*tree);
  addClaimCmd(*tree);
  addReleaseCmd(*tree);
  addGraphCmd(*tree);
  addCloseMergedCmd(*tree);
  addPrimeCmd(*tree);
  addMcpCmd(*tree);
  addAPICmd(*tree);
  addLoginCmd(*tree);
  addCompletionCmd(*tree);
  return tree;
}

int Execute(const std::string& version, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  Status status;
  try {
    auto tree = Root(version);
    status = tree->Run(args, base::Context::Background(), out, err);
  } catch (const std::bad_alloc&) {
    // Whatever the command had built is gone with the stack; what it printed so far is not
    // its result.
    err.flush();
    base::EmitOutOfMemory();
    return 1;
  }
  out.flush();
  if (!status) {
    base::EmitError(status.error(), err);
    return 1;
  }
  return 0;
}

}  // namespace quarn::commands
