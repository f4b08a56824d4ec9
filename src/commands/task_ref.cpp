// Task references as people write them ("PROJ-12", "#12", "12") name a task's number within
// the project; the server addresses tasks by their server-wide id. One filtered list request
// turns the first into the second.
#include "commands/task_ref.hpp"

#include <fmt/format.h>

#include "base/strings.hpp"
#include "client/task_page.hpp"
#include "commands/runtime.hpp"

namespace quarn::commands {

namespace {

output::Error invalid(std::string_view s) {
  return output::New(Code::ValidationError, "invalid task ID {}", base::Quote(s));
}

// prefixNeedsIdentifier: a "PROJ-" prefix names a task only when the configuration names an
// identifier for it to match.
output::Result<int64_t> parseRef(std::string_view raw, std::string_view projectIdentifier,
                                 bool prefixNeedsIdentifier) {
  std::string_view s = base::TrimSpace(raw);
  if (s.empty()) return Fail(output::New(Code::ValidationError, "empty task ID"));
  int64_t n = 0;
  if (s.front() == '#') {
    if (!base::ParseInt64(s.substr(1), n)) {
      return Fail(invalid(s).WithCause(
          output::Errorf("parsing {}: invalid syntax", base::Quote(s.substr(1)))));
    }
    return n;
  }
  if (base::ParseInt64(s, n)) return n;
  size_t dash = s.rfind('-');
  if (dash != std::string_view::npos && dash != 0 && dash != s.size() - 1) {
    std::string_view prefix = s.substr(0, dash);
    std::string_view number = s.substr(dash + 1);
    if (projectIdentifier.empty() && prefixNeedsIdentifier) {
      return Fail(output::New(Code::ValidationError,
                              "task {} has identifier {}, but this repo's .quarn.yml has no "
                              "project_identifier — refer to this project's tasks as #NN or NN",
                              base::Quote(s), base::Quote(prefix)));
    }
    if (!projectIdentifier.empty() && !base::EqualFold(prefix, projectIdentifier)) {
      return Fail(output::New(Code::ValidationError,
                              "task {} has identifier {}, but this repo's .quarn.yml uses {}",
                              base::Quote(s), base::Quote(prefix), base::Quote(projectIdentifier)));
    }
    if (!base::ParseInt64(number, n)) {
      return Fail(
          invalid(s).WithCause(output::Errorf("parsing {}: invalid syntax", base::Quote(number))));
    }
    return n;
  }
  return Fail(output::New(Code::ValidationError,
                          "invalid task ID {} (expected PROJ-NN, #NN, or NN)", base::Quote(s)));
}

}  // namespace

output::Result<int64_t> parseTaskRef(std::string_view raw, std::string_view projectIdentifier) {
  return parseRef(raw, projectIdentifier, false);
}

output::Result<int64_t> parseCommitTaskRef(std::string_view raw,
                                           std::string_view projectIdentifier) {
  return parseRef(raw, projectIdentifier, true);
}

output::Result<int64_t> Runtime::resolveTaskID(const base::Context& ctx, std::string_view raw) {
  QUARN_TRY(auto index, parseTaskRef(raw, cfg.ProjectIdentifier));
  return lookupByIndex(ctx, index);
}

namespace {

// One filtered listing that finds the task with this number.
output::Result<int64_t> searchByIndex(const base::Context& ctx, Runtime& rt, int64_t index) {
  client::Client& client = rt.client;
  const config::Config& cfg = rt.cfg;
  client::TaskListOptions opts;
  opts.Filter = fmt::format("index = {}", index);
  // The server's filter only narrows the list; the exact index decides, the first task
  // with it in server order.
  std::optional<int64_t> found;
  auto st = client.EachTaskPage(ctx, cfg.ProjectID, &opts, [&](const client::TaskPage& page) {
    for (uint32_t i : page.Items) {
      if (!found && i != client::kNullRow && page.Tasks[i].Index == index) {
        found = page.Tasks[i].ID;
      }
    }
    return output::Status{};
  });
  if (!st) return Fail(std::move(st.error()));
  if (found) return *found;
  return Fail(output::New(Code::NotFound, "task {} not found in project {}",
                          cfg.FormatTaskID(index), cfg.ProjectID));
}

}  // namespace

output::Result<int64_t> Runtime::lookupByIndex(const base::Context& ctx, int64_t index) {
  std::promise<output::Result<int64_t>> mine;
  std::shared_future<output::Result<int64_t>> known;
  {
    std::lock_guard lock(lookups->mu);
    auto [at, fresh] = lookups->byIndex.try_emplace(index);
    if (fresh) {
      at->second = mine.get_future().share();
    } else {
      known = at->second;
    }
  }
  if (known.valid()) return known.get();
  // A failure is not kept: the task may exist by the next command of an MCP session, and
  // the network may be back.
  auto forget = [&] {
    std::lock_guard lock(lookups->mu);
    lookups->byIndex.erase(index);
  };
  output::Result<int64_t> found;
  try {
    found = searchByIndex(ctx, *this, index);
  } catch (...) {
    forget();
    mine.set_exception(std::current_exception());
    throw;
  }
  if (!found) forget();
  mine.set_value(found);
  return found;
}

void Runtime::rememberTask(int64_t index, int64_t id) {
  std::promise<output::Result<int64_t>> known;
  known.set_value(id);
  std::lock_guard lock(lookups->mu);
  lookups->byIndex[index] = known.get_future().share();
}

}  // namespace quarn::commands
