// The start that every task command shares: find and load .quarn.yml, pass the server
// through the trust gate, read the bot's token, build the API client. Also the one way task
// commands print their results, and the resolution of task references.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>
#include <vector>

#include "auth/prompter.hpp"
#include "base/context.hpp"
#include "base/json_record.hpp"
#include "client/client.hpp"
#include "commands/tree.hpp"
#include "config/config.hpp"
#include "credentials/store.hpp"
#include "output/error.hpp"
#include "trust/gate.hpp"

namespace quarn::commands {

// The configuration and client of one task command run (or of one `quarn mcp` session, whose
// calls share it). Its methods may be called from several threads at once.
struct Runtime {
  config::Config cfg;
  client::Client client;

  // Asks the server for its frontend URL and records it in .quarn.yml, silently and best
  // effort; where .quarn.yml may not be rewritten, in the state directory instead.
  void backfillFrontendURL(const base::Context& ctx);
  // Fills the web link of each task and of the tasks one level down its relations.
  void withURLs(client::Task& task) const;
  void withURLs(std::vector<client::Task>& tasks) const;

  // The server-wide id of the task a reference ("PROJ-12", "#12", "12") names.
  output::Result<int64_t> resolveTaskID(const base::Context& ctx, std::string_view raw);
  // The id of the task with this per-project number. A task found is not looked up again
  // for the life of the Runtime, and one being looked up on another thread is waited for.
  output::Result<int64_t> lookupByIndex(const base::Context& ctx, int64_t index);
  // Notes the id of a task whose number is known without a lookup (one just created).
  void rememberTask(int64_t index, int64_t id);

  // The tasks looked up by number: each number's answer, or the lookup under way.
  struct Lookups {
    std::mutex mu;  // guards byIndex
    std::map<int64_t, std::shared_future<output::Result<int64_t>>> byIndex;
  };
  std::shared_ptr<Lookups> lookups = std::make_shared<Lookups>();
};

// The .quarn.yml found upward from the working directory, loaded. Without one the error
// reads "no .quarn.yml found — <remedy>" (NOT_CONFIGURED).
output::Result<config::Config> loadConfig(std::string_view remedy);

// The Runtime of the repository around the working directory.
output::Result<Runtime> loadRuntime(const base::Context& ctx);
// The same without ever asking: an untrusted server is refused as it is without a terminal.
// For sessions whose standard input is not a person.
output::Result<Runtime> loadQuietRuntime(const base::Context& ctx);
// The Runtime of one command run: the one its source lends, else one loaded for it alone.
output::Result<std::shared_ptr<Runtime>> loadRuntime(const Invocation& inv);
// The Runtime for a loaded configuration: trust check, token, client, frontend URL.
output::Result<Runtime> newRuntime(const base::Context& ctx, config::Config cfg,
                                   const trust::Gate& gate, credentials::Store& store);

// The prompter only when standard input and standard error are both terminals, so that
// hooks and pipes never see a question; an empty prompter otherwise.
trust::Prompter interactive(auth::Prompter& prompter);
// The trust gate over the default store that asks through the prompter only on a terminal.
trust::Gate defaultGate(auth::Prompter& prompter);

// Writes JSON text and a newline: the standard output of task commands.
output::Status writeText(std::ostream& out, std::string text);

// Writes one value as compact JSON and a newline: the standard output of task commands.
template <class T>
output::Status writeResult(std::ostream& out, const T& value) {
  return writeText(out, base::EncodeJson(value));
}

}  // namespace quarn::commands
