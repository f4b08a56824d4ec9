// Program entry: stamp the version into the User-Agent, run the command line, exit with
// its status.
#include <fmt/format.h>

#include <iostream>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "commands/root.hpp"
#include "commands/secret_args.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  quarn::client::UserAgent =
      fmt::format("quarn/{} ({}/{})", QUARN_VERSION, QUARN_TARGET_OS, QUARN_TARGET_ARCH);
  std::vector<std::string> args(argv + 1, argv + argc);
  quarn::commands::ScrubSecretArgs(argc, argv);
  return quarn::commands::Execute(QUARN_VERSION, args, std::cout, std::cerr);
}
