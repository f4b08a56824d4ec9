// Writes one of the files quarn writes, for the crash-safety tests: in a loop, reporting every
// completed write as a line "<n>" on standard output until it is killed, or once under a
// tracer.
//
//   quarn-state-writer credentials PATH NAME  n-th write: Set(server "https://NAME.example",
//                                             account "a<n>", token "t<n>-NAME")
//   quarn-state-writer trust PATH NAME        n-th write: add "https://NAME-<n>.example:443"
//   quarn-state-writer config PATH START      n-th write: SaveAs(PATH) of ConfigNumber(START+n)
//   quarn-state-writer config-in-root PATH START
//                                             n-th write: SaveInRoot of ConfigNumber(START+n),
//                                             through a handle on PATH's directory
//   quarn-state-writer frontend-url PATH URL  Load(PATH), then AddFrontendURL(URL)
//   quarn-state-writer claude-settings REPO   the Claude Code hook in REPO/.claude/settings.json
//   quarn-state-writer opencode-plugin REPO   the OpenCode plugin under REPO/.opencode/plugin
//
//   quarn-state-writer --once KIND ARGS...    the first write only: the writer stops itself
//                                             with SIGSTOP right before it, for the tracer
//                                             that started it, and exits with 0 right after
//
// The last three kinds make sense once only. Exits with 1, after a message on standard error,
// when a write fails.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bootstrap/hooks.hpp"
#include "config/config.hpp"
#include "credentials/file.hpp"
#include "fsutil/path.hpp"
#include "fsutil/root_dir.hpp"
#include "tests/crash/numbered_config.hpp"
#include "trust/store.hpp"

namespace {

using quarn::output::Status;

int fail(const quarn::output::Error& e) {
  std::fprintf(stderr, "quarn-state-writer: %s\n", e.message().c_str());
  return 1;
}

void report(long n) {
  std::printf("%ld\n", n);
  std::fflush(stdout);
}

Status saveInRoot(const std::string& path, long n) {
  QUARN_TRY(auto root, quarn::fsutil::RootDir::Open(quarn::fsutil::Dir(path)));
  return quarn::testsupport::ConfigNumber(n).SaveInRoot(root, quarn::fsutil::Base(path));
}

Status addFrontendURL(const std::string& path, const std::string& url) {
  QUARN_TRY(auto cfg, quarn::config::Load(path));
  QUARN_TRY_STATUS(cfg.AddFrontendURL(url));
  return {};
}

template <class Install>
Status installHook(const std::string& repo, Install install) {
  QUARN_TRY(auto root, quarn::fsutil::RootDir::Open(repo));
  QUARN_TRY_STATUS(install(root));
  return {};
}

// The n-th write of the kind, as the usage above describes it; empty for an unknown kind.
std::function<Status()> nthWrite(const std::string& kind, const std::string& path,
                                 const std::string& arg, long n) {
  if (kind == "credentials") {
    return [=] {
      auto backend = quarn::credentials::NewFileBackend(path);
      return backend.Set("https://" + arg + ".example", "a" + std::to_string(n),
                         "t" + std::to_string(n) + "-" + arg);
    };
  }
  if (kind == "trust") {
    return [=] {
      return quarn::trust::Store(path).add("https://" + arg + "-" + std::to_string(n) +
                                           ".example:443");
    };
  }
  if (kind == "config") {
    return [=] { return quarn::testsupport::ConfigNumber(std::stol(arg) + n).SaveAs(path); };
  }
  if (kind == "config-in-root") return [=] { return saveInRoot(path, std::stol(arg) + n); };
  if (kind == "frontend-url") return [=] { return addFrontendURL(path, arg); };
  if (kind == "claude-settings") {
    return [=] { return installHook(path, quarn::bootstrap::installClaudeCodeHook); };
  }
  if (kind == "opencode-plugin") {
    return [=] { return installHook(path, quarn::bootstrap::installOpenCodeHook); };
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool once = argc > 1 && std::string(argv[1]) == "--once";
  if (once) ++first;
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: quarn-state-writer [--once] KIND PATH [ARG]\n");
    return 2;
  }
  const std::string kind = argv[first];
  const std::string path = argv[first + 1];
  const std::string arg = argc > first + 2 ? argv[first + 2] : "0";
  if (!nthWrite(kind, path, arg, 0)) {
    std::fprintf(stderr, "quarn-state-writer: unknown kind \"%s\"\n", kind.c_str());
    return 2;
  }
  if (once) {
    auto write = nthWrite(kind, path, arg, 0);
    ::raise(SIGSTOP);
    if (auto wrote = write(); !wrote) return fail(wrote.error());
    // Straight out: no exit handler runs (a sanitizer's leak check would trace the process,
    // which its tracer already does).
    ::_exit(0);
  }
  for (long n = 0;; ++n) {
    if (auto wrote = nthWrite(kind, path, arg, n)(); !wrote) return fail(wrote.error());
    report(n);
  }
}
