// Runs an external program (git, the browser opener, Graphviz) the one way this program does
// it: an explicit argument vector and never a shell, an explicit environment and working
// directory, standard input from /dev/null or from a given text, standard output captured, and
// bounded by a Context. A program
// that is to outlive the command (the browser opener) is started detached instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::base {

// The cause of the error for a program that ran but did not exit with status 0.
extern const output::Sentinel ErrExitStatus;  // "program exited unsuccessfully"

struct ProcessOptions {
  // The program and its arguments. A program name without "/" is looked up in the search path
  // (PATH of this process); a relative name with "/" is taken from this process's directory.
  std::vector<std::string> argv;
  // The child's whole environment as "KEY=value" entries; absent means this process's own.
  std::optional<std::vector<std::string>> env;
  // The child's working directory; empty means this process's.
  std::string dir;
  // Standard error goes to this process's standard error instead of /dev/null.
  bool passStderr = false;
  // Standard input reads this text and then its end; absent means /dev/null. It is written
  // while the output is read, so neither side waits on a full buffer, and a program that
  // stops reading early (or never starts to) only ends the writing.
  std::optional<std::string> input;
};

struct ProcessResult {
  // Everything the program wrote on standard output.
  std::string out;
  // The exit status, or -1 when a signal ended the program.
  int exitCode = -1;
  // The signal that ended the program, or 0.
  int termSignal = 0;

  bool Success() const { return exitCode == 0; }
};

// Runs the program to its end. Fails when it cannot be started ("exec \"git\": executable file
// not found in $PATH"), when the context ends first (the program is killed with SIGKILL and
// reaped; the context's error is returned), and when it exits with a status other than 0
// ("exit status 1", or "signal: killed"; ErrExitStatus as cause). Whenever the program ran,
// `status`, if given, receives its output and exit status, also when that is a failure.
output::Result<ProcessResult> RunProcess(const Context& ctx, const ProcessOptions& options,
                                         ProcessResult* status = nullptr);

// Starts the program (looked up as RunProcess does) in a session of its own, with standard
// input, output and error on /dev/null, no blocked signals and default handlers, and returns
// without waiting for it. It is not this process's child (an intermediate process that only
// started it has already been reaped), so it is never signalled from here, may outlive this
// process, and never remains as a zombie of it. Fails when the program is not found or no
// process could be made; whether the program itself starts is not known.
output::Status StartDetached(const std::vector<std::string>& argv);

// The program's full path as RunProcess would find it: argv[0] with "/" as given (made
// absolute), otherwise the first executable regular file of that name in the search path.
output::Result<std::string> LookPath(const std::string& name);

}  // namespace quarn::base
