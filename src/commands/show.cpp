#include "commands/show_claim.hpp"
#include "commands/task_members.hpp"

namespace quarn::commands {

void addShowCmd(Tree& tree) {
  auto fields = std::make_shared<std::vector<std::string>>();
  Command& cmd = tree.Add({.use = "show <id>",
                           .shortHelp = "Show a task by PROJ-NN, #NN, or numeric ID",
                           .exactArgs = 1});
  addListFlag(cmd, "--fields", *fields,
              "print only these task members, in this order (comma-separated; see list)");
  cmd.run = [fields](Invocation& inv) -> Status {
    std::optional<std::vector<std::string>> only;
    if (inv.FlagGiven("fields")) {
      auto parsed = parseTaskFields(*fields);
      if (!parsed) return Fail(std::move(parsed.error()));
      only = std::move(*parsed);
    }
    auto rt = loadRuntime(inv.ctx);
    if (!rt) return Fail(std::move(rt.error()));
    auto id = rt->resolveTaskID(inv.ctx, inv.args[0]);
    if (!id) return Fail(std::move(id.error()));
    auto task = rt->client.GetTask(inv.ctx, *id);
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    if (!only) return writeResult(inv.out, *task);
    base::JsonWriter w;
    writeTask(w, *task, rt->cfg, {.fields = &*only});
    return writeText(inv.out, w.Take());
  };
}

}  // namespace quarn::commands
