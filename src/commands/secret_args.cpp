/*
 * Keeps secrets out of the argument list: one function masks them in place, the other swaps a lone
 * "-" for a line of input.
 */
#include "commands/secret_args.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace quarn::commands {

namespace {

constexpr std::array<std::string_view, 3> kSecretFlags = {"--token", "--password", "--totp"};

void wipe(char* text) { std::memset(text, 'x', std::strlen(text)); }

}  // namespace

void ScrubSecretArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") return;
    for (std::string_view flag : kSecretFlags) {
      if (arg == flag && i + 1 < argc) {
        // Stepping past the value means a value of "--" does not end the scan.
        wipe(argv[++i]);
        break;
      }
      if (arg.size() > flag.size() && arg.starts_with(flag) && arg[flag.size()] == '=') {
        // For "--token=abc" the offset is 7 + 1, leaving "--token=xxx".
        wipe(argv[i] + flag.size() + 1);
        break;
      }
    }
  }
}

output::Status readSecretFromStdin(std::string& value, auth::Prompter& prompter) {
  if (value != "-") return {};
  QUARN_TRY(value, prompter.ReadLine(""));
  return {};
}

}  // namespace quarn::commands
