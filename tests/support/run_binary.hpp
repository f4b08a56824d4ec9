// Runs the built quarn binary as a user would, for end-to-end tests: explicit arguments,
// environment, working directory and standard input; standard output and standard error
// captured separately.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testsupport {

struct RunOptions {
  // Variables to set (or, with an empty optional, to remove) on top of the test's own
  // environment.
  std::map<std::string, std::optional<std::string>> env{};
  std::string cwd{};
  std::string stdinData{};
  // Seconds after which the process is killed and the run counts as failed.
  int timeoutSeconds = 60;
  // Called with the child's process id once it is started, before anything is written to its
  // standard input: a test looks at the running process here.
  std::function<void(int pid)> onStart{};
};

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// A path that the build gives the tests (a program it made, the source tree) through an
// environment variable that CTest sets (see tests/CMakeLists.txt); throws when it is not set.
std::string PathFromEnvironment(const char* variable);

// The path of the quarn binary under test (from QUARN_BIN).
inline std::string QuarnBinary() { return PathFromEnvironment("QUARN_BIN"); }

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});
inline RunResult RunQuarn(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return Run(QuarnBinary(), args, options);
}

// A fresh directory under the test temp dir, removed by the caller's fixture when wanted.
std::string MakeTempDir(const std::string& prefix = "quarn-test");

}  // namespace quarn::testsupport
