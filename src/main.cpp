// Program entry: stamp the version into the User-Agent, run the command line, exit with
// its status.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/envelope.hpp"
#include "client/client.hpp"
#include "commands/root.hpp"
#include "commands/secret_args.hpp"

namespace {

// The last word of a process that would otherwise abort: an exception nobody caught (memory
// running out on a thread of its own, or where no exception may pass) still ends the command
// with its one line on standard error and status 1.
[[noreturn]] void onTerminate() {
  bool outOfMemory = false;
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (outOfMemory) {
    quarn::base::EmitOutOfMemory();
  } else {
    static constexpr char kLine[] =
        "{\"code\":\"UNKNOWN\",\"error\":\"internal error: the command was ended\"}\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
  }
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(onTerminate);
  std::ios::sync_with_stdio(false);
  quarn::client::UserAgent =
      fmt::format("quarn/{} ({}/{})", QUARN_VERSION, QUARN_TARGET_OS, QUARN_TARGET_ARCH);
  std::vector<std::string> args(argv + 1, argv + argc);
  quarn::commands::ScrubSecretArgs(argc, argv);
  return quarn::commands::Execute(QUARN_VERSION, args, std::cout, std::cerr);
}
