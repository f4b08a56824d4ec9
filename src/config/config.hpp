// .quarn.yml: the small file at the top of a repository that ties it to one project and one
// Kanban view on a Kolvano server, the five status buckets of that view and the bot user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/duration.hpp"
#include "config/repo.hpp"
#include "fsutil/root_dir.hpp"
#include "output/error.hpp"

namespace quarn::config {

// The name of the file, in the repository's top directory.
inline constexpr std::string_view kFileName = ".quarn.yml";

// What Find returns when no directory up to the top has the file; recognisable through wraps.
extern const output::Sentinel ErrNotFound;  // ".quarn.yml not found in any parent directory"

// The bucket id of each status in the configured view; 0 for a bucket never configured.
struct Buckets {
  int64_t Todo = 0;
  int64_t InProgress = 0;
  int64_t InReview = 0;
  int64_t Done = 0;  // the bucket of status "completed", under the key "done"
  int64_t Scrapped = 0;
  bool operator==(const Buckets&) const = default;
};

// The bot user that acts for the repository.
struct Bot {
  std::string Username;
  int64_t UserID = 0;
  bool operator==(const Bot&) const = default;
};

// The loaded file. Fields are in the order of the keys in a written file. Nothing is
// validated on load; whoever uses a value reports what is wrong with it.
class Config {
 public:
  std::string Server;
  int64_t ProjectID = 0;
  std::string ProjectIdentifier;  // written only when not empty
  int64_t ViewID = 0;
  config::Buckets Buckets;
  config::Bot Bot;
  std::string FrontendURL;        // written only when not empty
  base::Duration HTTPTimeout{0};  // written only when not zero

  // The file this record was loaded from or last saved to.
  const std::string& Path() const { return path_; }

  // Sets FrontendURL and adds its line to the file at Path(), only when the file reads exactly
  // as this record without it would be written: comments, unknown keys or any other
  // difference leave the file alone, as does a file that is a symbolic link. The write goes
  // through a confined handle on the file's directory and replaces the file atomically.
  // Whether the line was written.
  output::Result<bool> AddFrontendURL(const std::string& url);
  // Writes the file at `path`, creating missing directories with 0755. The file is replaced
  // atomically (temporary file and rename), so a failed save leaves the old file whole; a new
  // file gets 0644, an existing one keeps its permission bits, and a symbolic link at `path`
  // is written through to its target. Path() becomes `path` first, even when saving fails.
  output::Status SaveAs(const std::string& path);
  // Writes the file at `rel` beneath `root`, creating missing directories with 0755 and
  // replacing the file atomically (0644 when new; existing permission bits kept). Only on
  // success does Path() become the root's name joined with `rel`.
  output::Status SaveInRoot(fsutil::RootDir& root, const std::string& rel);

  // How people name a task: "PROJ-12" with a project identifier, "#12" without.
  std::string FormatTaskID(int64_t index) const;
  // The web link of a task: FrontendURL (else Server) without trailing "/", then "/tasks/<id>".
  std::string TaskURL(int64_t id) const;

  bool operator==(const Config&) const = default;

 private:
  friend output::Result<Config> Load(const std::string& path);
  std::string path_;
};

// The path of the nearest .quarn.yml in `start` (empty: the working directory) or one of its
// parents, walking the path text upward; any entry of that name counts, and a failing status
// query counts as absent. A relative start gives a relative result. ErrNotFound when none.
output::Result<std::string> Find(const std::string& start);

// Reads and parses the file. A missing file is NOT_CONFIGURED "no .quarn.yml at <path>",
// another read failure the plain "read <path>: <reason>", and text that is not YAML or has a
// value of the wrong kind VALIDATION_ERROR "parse <path>: <reason>". Unknown keys are ignored.
output::Result<Config> Load(const std::string& path);

}  // namespace quarn::config
