// Program entry: stamp the version into the User-Agent, run the command line, exit with
// its status.
#include <iostream>
#include <string>
#include <vector>

#include "commands/root.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return quarn::commands::Execute(QUARN_VERSION, args, std::cout, std::cerr);
}
