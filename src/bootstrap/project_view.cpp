/*
 * Settles which project and which Kanban view onboarding works on, from a given id or by asking
 * the person. The project comes first, because its ID is needed to list the views. Creating a
 * project is the fallback when there is nothing to pick or the person wants a new one. No state is
 * kept between calls, and failures go back to the caller as errors.
 */
#include "bootstrap/project_view.hpp"

#include "base/strings.hpp"
#include "bootstrap/progress.hpp"
#include "picker/picker.hpp"

namespace quarn::bootstrap {

output::Result<client::Project> pickProject(const base::Context& ctx, client::Client& c, int64_t id,
                                            auth::Prompter& prompter, std::ostream* out) {
  // A given id skips the listing, so the archived filter below does not apply to it and no
  // terminal is needed.
  if (id != 0) return c.GetProject(ctx, id);
  QUARN_TRY(auto all, c.ListProjects(ctx));
  std::vector<client::Project> active;
  for (const auto& p : all) {
    if (!p.IsArchived) active.push_back(p);
  }
  if (active.empty()) {
    if (out != nullptr) *out << "No projects yet — let's create one.\n";
    return createProject(ctx, c, prompter, out);
  }
  auto picked = picker::Pick(active);
  if (!picked) {
    if (picked.error().Is(picker::ErrCanceled)) {
      return Fail(output::New(Code::ValidationError, "project selection canceled"));
    }
    // The picker needs a terminal, so the message names the flag that avoids it.
    if (picked.error().Is(picker::ErrNotATerminal)) {
      return Fail(output::New(Code::ValidationError, "not a terminal — pass --project <id>"));
    }
    return Fail(std::move(picked.error()));
  }
  // A pick that carries no project also counts as a request for a new one, so the dereference
  // below always has a value.
  if (picked->CreateNew || !picked->Project) return createProject(ctx, c, prompter, out);
  return *picked->Project;
}

// A blank title fails before the identifier is asked for or the server is called. The result is
// the server's copy, which carries the ID later steps use.
output::Result<client::Project> createProject(const base::Context& ctx, client::Client& c,
                                              auth::Prompter& prompter, std::ostream* out) {
  QUARN_TRY(auto title, prompter.ReadLine("New project title: "));
  std::string trimmed(base::TrimSpace(title));
  if (trimmed.empty()) return Fail(output::New(Code::ValidationError, "project title is required"));
  QUARN_TRY(auto identifier,
            prompter.ReadLine(
                "Identifier (optional, ≤10 letters/digits, used for task IDs like PROJ-NN): "));
  client::Project draft;
  draft.Title = trimmed;
  draft.Identifier = std::string(base::TrimSpace(identifier));
  auto created = c.CreateProject(ctx, draft);
  if (!created) {
    return Fail(output::WrapAs(Code::Unknown, std::move(created.error()), "create project {}: {}",
                               base::Quote(trimmed), created.error()));
  }
  progress(out, "Created project #{} {}", created->ID, base::Quote(created->Title));
  return *created;
}

output::Result<client::ProjectView> pickKanbanView(const base::Context& ctx, client::Client& c,
                                                   int64_t projectID, int64_t viewID,
                                                   auth::Prompter& prompter, std::ostream* out) {
  // The views are listed even when viewID is given, so that an id of another kind of view, or of
  // another project, is refused.
  QUARN_TRY(auto views, c.ListProjectViews(ctx, projectID));
  std::vector<client::ProjectView> kanban;
  for (const auto& v : views) {
    if (v.ViewKind == "kanban") kanban.push_back(v);
  }
  if (kanban.empty()) {
    return Fail(output::New(
        Code::NotFound, "no Kanban views on this project — create one in the Kolvano UI first"));
  }
  if (viewID != 0) {
    for (const auto& v : kanban) {
      if (v.ID == viewID) return v;
    }
    return Fail(
        output::New(Code::NotFound, "view {} is not a Kanban view on this project", viewID));
  }
  if (kanban.size() == 1) return kanban.front();
  if (out != nullptr) {
    *out << "Available Kanban views:\n";
    for (size_t i = 0; i < kanban.size(); ++i) {
      *out << fmt::format("  [{}] #{} {}\n", i + 1, kanban[i].ID,
                          base::TerminalSafe(kanban[i].Title));
    }
    out->flush();
  }
  QUARN_TRY(auto answer, prompter.ReadLine("Pick a view [1]: "));
  std::string choice(base::TrimSpace(answer));
  // An empty answer takes the first view, the default shown as [1].
  if (choice.empty()) return kanban.front();
  int64_t n = 0;
  // The range is checked while n is still signed, before it becomes an index: with three views "3"
  // gives index 2, while "0", "4" and "-1" are refused.
  if (!base::ParseInt64(choice, n) || n < 1 || n > static_cast<int64_t>(kanban.size())) {
    return Fail(output::New(Code::ValidationError, "invalid view choice {}", base::Quote(choice)));
  }
  return kanban[static_cast<size_t>(n - 1)];
}

}  // namespace quarn::bootstrap
