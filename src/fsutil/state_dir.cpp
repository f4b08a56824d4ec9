/*
 * Works out where quarn's own files live and refuses a place inside the git work tree being worked
 * in. StateDir takes the home from HomeDir, then compares the candidate with the work tree as
 * paths whose links are resolved, so a link cannot disguise where the files would land. It only
 * looks things up and creates nothing.
 */
#include "fsutil/state_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/strings.hpp"
#include "fsutil/path.hpp"

namespace quarn::fsutil {

const output::Sentinel ErrNoHome{"no home directory"};
const output::Sentinel ErrStateInWorkTree{"state directory inside a git work tree"};

namespace {

std::string passwdHome() {
  // sysconf gives -1 when it has no suggestion, hence the fallback size.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int err = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
    // ERANGE means the buffer was too small. It doubles until it holds at least 1 MiB; after that
    // the lookup gives up with an empty answer.
    if (err == ERANGE && buf.size() < (size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // A user without an entry shows up as err 0 with found null.
    if (err != 0 || found == nullptr || found->pw_dir == nullptr) return "";
    return found->pw_dir;
  }
}

// The path with every link resolved as far as it exists; the missing rest appended as is.
std::string physical(const std::string& path) {
  std::string head = path;
  std::string tail;
  for (;;) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(head.c_str(), nullptr), &std::free);
    if (real) return tail.empty() ? std::string(real.get()) : Join(real.get(), tail);
    if (head == "/") return path;
    // With only /home/u existing, /home/u/.config/quarn leaves the tail "quarn", then
    // ".config/quarn", which is joined to the resolved /home/u.
    tail = tail.empty() ? Base(head) : Base(head) + "/" + tail;
    head = Dir(head);
  }
}

bool within(const std::string& path, const std::string& top) {
  // The added slash keeps /repo2 from counting as inside /repo.
  return top == "/" || path == top || path.starts_with(top + "/");
}

// The top of the git work tree holding dir: the nearest of dir and its ancestors that holds a
// ".git" entry; empty when none does. dir is an absolute path without links.
std::string enclosingWorkTree(const std::string& dir) {
  for (std::string d = dir;; d = Dir(d)) {
    struct stat st {};
    if (::lstat(Join(d, ".git").c_str(), &st) == 0) return d;
    if (d == "/" || d == ".") return "";
  }
}

}  // namespace

std::string (*PasswordDatabaseHome)() = passwdHome;

output::Result<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return Clean(home);
  std::string fromPasswd = PasswordDatabaseHome();
  if (fromPasswd.starts_with("/")) return Clean(fromPasswd);
  return Fail(output::Error(ErrNoHome));
}

output::Result<std::string> StateDir() {
  QUARN_TRY(auto home, HomeDir());
  std::string dir = Join(home, ".config/quarn");
  auto wd = Getwd();
  if (!wd) return dir;
  std::string top = enclosingWorkTree(physical(*wd));
  if (top.empty()) return dir;
  std::string real = physical(dir);
  if (!within(real, top)) return dir;
  return Fail(output::Error(fmt::format("refusing to keep quarn's files in {}: it is inside the "
                                        "git work tree {} — set HOME to a directory outside it",
                                        base::Quote(dir), base::Quote(top)))
                  .WithCause(output::Error(ErrStateInWorkTree)));
}

}  // namespace quarn::fsutil
