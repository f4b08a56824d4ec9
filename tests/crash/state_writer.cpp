// Writes one of quarn's state files in a loop, for the crash-safety test, and reports every
// completed write as a line "<n>" on standard output, until it is killed.
//
//   quarn-state-writer credentials PATH NAME  n-th write: Set(server "https://NAME.example",
//                                             account "a<n>", token "t<n>-NAME")
//   quarn-state-writer trust PATH NAME        n-th write: add "https://NAME-<n>.example:443"
//   quarn-state-writer config PATH START      n-th write: SaveAs(PATH) of ConfigNumber(START+n)
//
// Exits with 1, after a message on standard error, when a write fails.
#include <cstdio>
#include <string>

#include "config/config.hpp"
#include "credentials/file.hpp"
#include "tests/crash/numbered_config.hpp"
#include "trust/store.hpp"

namespace {

int fail(const quarn::output::Error& e) {
  std::fprintf(stderr, "quarn-state-writer: %s\n", e.message().c_str());
  return 1;
}

void report(long n) {
  std::printf("%ld\n", n);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quarn-state-writer credentials|trust|config PATH [NAME]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::string path = argv[2];
  const std::string name = argc > 3 ? argv[3] : "0";
  for (long n = 0;; ++n) {
    if (kind == "credentials") {
      auto backend = quarn::credentials::NewFileBackend(path);
      const std::string token = "t" + std::to_string(n) + "-" + name;
      if (auto set = backend.Set("https://" + name + ".example", "a" + std::to_string(n), token);
          !set) {
        return fail(set.error());
      }
    } else if (kind == "trust") {
      quarn::trust::Store store(path);
      if (auto added = store.add("https://" + name + "-" + std::to_string(n) + ".example:443");
          !added) {
        return fail(added.error());
      }
    } else if (kind == "config") {
      quarn::config::Config cfg = quarn::testsupport::ConfigNumber(std::stol(name) + n);
      if (auto saved = cfg.SaveAs(path); !saved) return fail(saved.error());
    } else {
      std::fprintf(stderr, "quarn-state-writer: unknown kind \"%s\"\n", kind.c_str());
      return 2;
    }
    report(n);
  }
}
