// quarn-manpage: prints the manual page quarn(1) of this build on standard output. The build
// runs it to make the page that `cmake --install` and the Debian package ship.
#include <iostream>

#include "commands/manpage.hpp"
#include "commands/root.hpp"

int main() {
  std::cout << quarn::commands::ManPage(*quarn::commands::Root(QUARN_VERSION));
  std::cout.flush();
  return std::cout ? 0 : 1;
}
