// The interactive project picker: the project tree drawn inline on the terminal, filtered as
// the user types, with a last row that offers to create a new project instead.
#pragma once

#include <optional>
#include <span>

#include "client/types.hpp"
#include "output/error.hpp"

namespace quarn::picker {

extern const output::Sentinel ErrCanceled;      // "selection canceled"
extern const output::Sentinel ErrNotATerminal;  // "not a terminal"

// What the user chose: a project, or to create a new one.
struct Result {
  std::optional<client::Project> Project;
  bool CreateNew = false;
};

// Lets the user choose among the projects, reading keys from standard input and drawing on
// standard error. ErrNotATerminal, before anything is drawn, when either is not a terminal;
// ErrCanceled on Esc or Ctrl+C; "run project picker: <cause>" when the terminal fails.
output::Result<Result> Pick(std::span<const client::Project> projects);
// The same over other descriptors.
output::Result<Result> Pick(std::span<const client::Project> projects, int inFd, int errFd);

}  // namespace quarn::picker
