#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/strings.hpp"
#include "base/sys_error.hpp"
#include "config/codec.hpp"
#include "config/plain_values.hpp"
#include "fsutil/atomic_write.hpp"
#include "fsutil/bounded_read.hpp"
#include "fsutil/path.hpp"
#include "trust/origin.hpp"

namespace quarn::config {

const output::Sentinel ErrNotFound{".quarn.yml not found in any parent directory"};

namespace {

// A configuration is a few hundred bytes; anything near this is not one.
constexpr size_t kMaxFileBytes = 1 << 20;

// Where SaveAs writes `path`: a symbolic link is written through to the file it names, so a
// linked configuration outside the repository stays linked.
std::string writeTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Whether the directory holds a .git entry: the top of a work tree (or of a submodule's).
bool hasGit(const std::string& dir) {
  struct stat st {};
  return ::lstat(fsutil::Join(dir, ".git").c_str(), &st) == 0;
}

// Whether some directory from `dir` up to the file system's root is the top of a work tree.
bool insideWorkTree(std::string dir) {
  for (;;) {
    if (hasGit(dir)) return true;
    std::string parent = fsutil::Dir(dir);
    if (parent == dir) return false;
    dir = std::move(parent);
  }
}

// Why a .quarn.yml found outside the current work tree may not be used, as git refuses a
// repository owned by someone else: anyone could have put it there. Empty when it may.
std::string whyUntrusted(const std::string& dir, const std::string& file) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return "its directory cannot be examined";
  uid_t me = ::geteuid();
  if ((st.st_mode & S_IWOTH) != 0) return "its directory is writable by every user";
  if (st.st_uid != me && st.st_uid != 0) return "its directory belongs to another user";
  if (::lstat(file.c_str(), &st) == 0 && st.st_uid != me && st.st_uid != 0) {
    return "it belongs to another user";
  }
  return {};
}

// Why a server URL that is not plain was refused, when the value can be shown: what the
// origin's parser finds wrong with it, or else the characters a plain URL may not hold.
output::Error unplainServer(std::string_view server) {
  auto origin = trust::Origin(server);
  if (!origin) {
    return output::WrapAs(Code::ValidationError, std::move(origin.error()), "invalid server {}: {}",
                          base::Quote(server), origin.error().message());
  }
  return output::New(Code::ValidationError,
                     "invalid server {}: must be written in printable ASCII without spaces, "
                     "quotes, backticks or angle brackets",
                     base::Quote(server));
}

// Checks the values that reach the agent prompt as they are: they must be plain tokens.
output::Status checkPlainValues(const Config& cfg, const std::string& path) {
  auto bad = [&](std::string_view key, std::string_view rule) {
    return Fail(output::New(Code::ValidationError, "invalid {}: {} {}", path, key, rule));
  };
  constexpr std::string_view kURLRule =
      "must be an http(s) URL without spaces, quotes, backticks, angle brackets or control "
      "characters";
  constexpr std::string_view kNameRule = "may hold only letters, digits, '-', '_' and '.'";
  if (!cfg.Server.empty() && !IsPlainURL(cfg.Server)) {
    // A value made of printable characters is quoted with what is wrong with it. One that
    // holds controls, invisible characters or invalid bytes is not repeated at all: only the
    // key is named.
    if (base::IsPrintable(cfg.Server)) return Fail(unplainServer(cfg.Server));
    return bad("server", kURLRule);
  }
  if (!cfg.FrontendURL.empty() && !IsPlainURL(cfg.FrontendURL)) {
    return bad("frontend_url", kURLRule);
  }
  if (!cfg.ProjectIdentifier.empty() && !IsPlainName(cfg.ProjectIdentifier)) {
    return bad("project_identifier", kNameRule);
  }
  if (!cfg.Bot.Username.empty() && !IsPlainName(cfg.Bot.Username)) {
    return bad("bot.username", kNameRule);
  }
  return {};
}

}  // namespace

output::Result<std::string> Find(const std::string& start) {
  std::string dir;
  if (start.empty()) {
    QUARN_TRY(auto wd, fsutil::Getwd());
    dir = wd;
  } else {
    dir = fsutil::Clean(start);
  }
  // Whether a directory below `dir` on the way up was the top of the current work tree.
  bool passedTop = false;
  for (;;) {
    std::string candidate = fsutil::Join(dir, kFileName);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      // A file inside the work tree is the repository's own, whoever owns it (checkouts in
      // containers and CI often belong to another user).
      if (!passedTop && insideWorkTree(dir)) return candidate;
      std::string why = whyUntrusted(dir, candidate);
      if (why.empty()) return candidate;
      return Fail(output::New(Code::NotConfigured,
                              "not using {}: it lies outside the git work tree and {} — move "
                              "it into your repository, or run `quarn init` there",
                              base::Quote(candidate), why));
    }
    passedTop = passedTop || hasGit(dir);
    std::string parent = fsutil::Dir(dir);
    if (parent == dir) return Fail(output::Error(ErrNotFound));
    dir = std::move(parent);
  }
}

output::Result<Config> Load(const std::string& path) {
  // The file is read through a handle on its directory, so that a symbolic link can only
  // lead to a file beneath that directory: a repository cannot link .quarn.yml to a private
  // key and have it printed in a parse error.
  auto root = fsutil::RootDir::Open(fsutil::Dir(path));
  if (!root) {
    if (root.error().Is(base::ErrNotExist)) {
      return Fail(output::WrapAs(Code::NotConfigured, std::move(root.error()),
                                 "no .quarn.yml at {}", path));
    }
    return Fail(output::Wrapf(std::move(root.error()), "read " + path));
  }
  auto data = root->ReadFile(fsutil::Base(path), kMaxFileBytes);
  if (!data) {
    output::Error& e = data.error();
    if (e.Is(base::ErrNotExist)) {
      return Fail(output::WrapAs(Code::NotConfigured, std::move(e), "no .quarn.yml at {}", path));
    }
    if (e.Is(fsutil::ErrOutsideRoot)) {
      return Fail(output::WrapAs(Code::ValidationError, std::move(e),
                                 "{} is a symbolic link that leads out of its directory", path));
    }
    if (e.Is(fsutil::ErrNotRegular)) {
      return Fail(
          output::WrapAs(Code::ValidationError, std::move(e), "{} is not a regular file", path));
    }
    if (e.Is(fsutil::ErrTooLarge)) {
      return Fail(
          output::WrapAs(Code::ValidationError, std::move(e), "{} is larger than 1 MiB", path));
    }
    return Fail(output::Wrapf(std::move(e), "read " + path));
  }
  auto cfg = Decode(*data);
  if (!cfg) {
    return Fail(output::WrapAs(Code::ValidationError, std::move(cfg.error()), "parse {}: {}", path,
                               cfg.error().message()));
  }
  QUARN_TRY_STATUS(checkPlainValues(*cfg, path));
  cfg->path_ = path;
  return cfg;
}

output::Result<bool> Config::AddFrontendURL(const std::string& url) {
  FrontendURL = url;
  if (path_.empty()) return Fail(output::Errorf("save .quarn.yml: no path to save to"));
  QUARN_TRY(auto root, fsutil::RootDir::Open(fsutil::Dir(path_)));
  std::string rel = fsutil::Base(path_);
  QUARN_TRY(auto st, root.Lstat(rel));
  // A link may lead anywhere, even out of the repository; it is never written through.
  if (!S_ISREG(st.st_mode)) return false;
  QUARN_TRY(auto old, root.ReadFile(rel, kMaxFileBytes));
  // Only a file exactly as quarn writes it is rewritten, so that the one change is the new
  // line: comments and keys quarn does not know are never lost.
  Config without = *this;
  without.FrontendURL.clear();
  if (Encode(without) != old) return false;
  QUARN_TRY_STATUS(root.WriteFile(rel, Encode(*this), 0644));
  return true;
}

output::Status Config::SaveAs(const std::string& path) {
  path_ = path;
  std::string data = Encode(*this);
  if (auto made = fsutil::MkdirAll(fsutil::Dir(path), 0755); !made) return made;
  std::string target = writeTarget(path);
  mode_t perm = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) perm = st.st_mode & 07777;
  return fsutil::WriteFileAtomic(target, data, perm);
}

output::Status Config::SaveInRoot(fsutil::RootDir& root, const std::string& rel) {
  std::string data = Encode(*this);
  if (auto made = root.MkdirAll(fsutil::Dir(rel), 0755); !made) return made;
  if (auto wrote = root.WriteFile(rel, data, 0644); !wrote) return wrote;
  path_ = fsutil::Join(root.Name(), rel);
  return {};
}

std::string Config::FormatTaskID(int64_t index) const {
  if (!ProjectIdentifier.empty()) return fmt::format("{}-{}", ProjectIdentifier, index);
  return fmt::format("#{}", index);
}

std::string Config::TaskURL(int64_t id) const {
  std::string_view base = FrontendURL.empty() ? Server : FrontendURL;
  base = base::TrimRight(base, "/");
  return fmt::format("{}/tasks/{}", base, id);
}

}  // namespace quarn::config
