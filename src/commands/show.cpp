#include "commands/show_claim.hpp"

namespace quarn::commands {

void addShowCmd(Tree& tree) {
  Command& cmd = tree.Add({.use = "show <id>",
                           .shortHelp = "Show a task by PROJ-NN, #NN, or numeric ID",
                           .exactArgs = 1});
  cmd.run = [](Invocation& inv) -> Status {
    auto loaded = loadRuntime(inv);
    if (!loaded) return Fail(std::move(loaded.error()));
    std::shared_ptr<runtime> rt = std::move(*loaded);
    auto id = rt->resolveTaskID(inv.ctx, inv.args[0]);
    if (!id) return Fail(std::move(id.error()));
    auto task = rt->client.GetTask(inv.ctx, *id);
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    return writeResult(inv.out, *task);
  };
}

}  // namespace quarn::commands
