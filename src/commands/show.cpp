#include "commands/show.hpp"

#include "commands/runtime.hpp"
#include "commands/task_members.hpp"

namespace quarn::commands {

namespace {

struct ShowFlags {
  bool comments = false;
  std::vector<std::string> fields;
};

}  // namespace

void addShowCmd(Tree& tree) {
  auto flags = std::make_shared<ShowFlags>();
  Command& cmd = tree.Add({.use = "show <id>",
                           .shortHelp = "Show a task by PROJ-NN, #NN, or numeric ID",
                           .exactArgs = 1});
  cmd.app->add_flag("--comments", flags->comments,
                    "include the task's comments, oldest first, as \"comments\"");
  addListFlag(cmd, "--fields", flags->fields,
              "print only these task members, in this order (comma-separated; see list)");
  cmd.run = [flags](Invocation& inv) -> Status {
    std::optional<std::vector<std::string>> fields;
    if (inv.FlagGiven("fields")) {
      auto parsed = parseTaskFields(flags->fields);
      if (!parsed) return Fail(std::move(parsed.error()));
      fields = std::move(*parsed);
    }
    auto loaded = loadRuntime(inv);
    if (!loaded) return Fail(std::move(loaded.error()));
    std::shared_ptr<runtime> rt = std::move(*loaded);
    auto id = rt->resolveTaskID(inv.ctx, inv.args[0]);
    if (!id) return Fail(std::move(id.error()));
    auto task = rt->client.GetTask(inv.ctx, *id);
    if (!task) return Fail(std::move(task.error()));
    rt->withURLs(*task);
    if (!flags->comments && !fields) return writeResult(inv.out, *task);

    std::optional<std::vector<ShownComment>> comments;
    if (flags->comments) {
      auto listed = rt->client.ListTaskComments(inv.ctx, *id);
      if (!listed) return Fail(std::move(listed.error()));
      comments = shownComments(std::move(*listed));
    }
    base::JsonWriter w;
    writeTask(w, *task, rt->cfg,
              {.fields = fields ? &*fields : nullptr, .comments = comments ? &*comments : nullptr});
    return writeText(inv.out, w.Take());
  };
}

}  // namespace quarn::commands
