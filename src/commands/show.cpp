/*
 * Registers the show command, which resolves one task reference, fetches the task and prints it as
 * JSON. The plain form writes the whole task; asking for chosen fields or for comments goes
 * through writeTask instead.
 */
#include "commands/show.hpp"

#include <functional>

#include "base/side_by_side.hpp"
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
  // Parsing fills these flags after this function has returned, so the run callback shares
  // ownership of them.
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
      // Parsed before the runtime is loaded, so a bad field list fails without any request to the
      // server.
      QUARN_TRY(fields, parseTaskFields(flags->fields));
    }
    QUARN_TRY(std::shared_ptr<Runtime> rt, loadRuntime(inv));
    if (flags->comments) rt->client.ExpectSideBySide();
    QUARN_TRY(auto id, rt->resolveTaskID(inv.ctx, inv.args[0]));
    // The comments are listed while the task is fetched; the task's failure comes first.
    output::Result<client::Task> fetched;
    output::Result<std::vector<client::TaskComment>> listed;
    std::vector<std::function<void()>> reads{[&] { fetched = rt->client.GetTask(inv.ctx, id); }};
    if (flags->comments) {
      reads.emplace_back([&] { listed = rt->client.ListTaskComments(inv.ctx, id); });
    }
    // Both reads write to locals by reference, and the lines below rely on them having finished.
    base::SideBySide(reads);
    QUARN_TRY(auto task, std::move(fetched));
    rt->withURLs(task);
    if (!flags->comments && !fields) return writeResult(inv.out, task);

    std::optional<std::vector<ShownComment>> comments;
    if (flags->comments) {
      QUARN_TRY(auto all, std::move(listed));
      comments = shownComments(std::move(all));
    }
    base::JsonWriter w;
    // A null pointer means not asked for; a task without comments still passes a pointer, to an
    // empty list.
    writeTask(w, task, rt->cfg,
              {.fields = fields ? &*fields : nullptr, .comments = comments ? &*comments : nullptr});
    return writeText(inv.out, w.Take());
  };
}

}  // namespace quarn::commands
