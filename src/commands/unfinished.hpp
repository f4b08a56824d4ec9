// Work a command left half done when it failed after changing something on the server: the
// task `create` made before a later step failed, the comment `update` posted before its
// patch failed. Running the same command again finds it here and finishes the job instead of
// doing it twice. Kept in the state directory ("unfinished.json", owner-only like the trust
// file), per server and project, for a day; written only when a command fails after a write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/runtime.hpp"

namespace quarn::commands {

class Unfinished {
 public:
  // kind: "create" or "comment"; key: what identifies the command's work (see Key).
  Unfinished(const Runtime& rt, std::string kind, std::string key);

  struct Left {
    int64_t TaskID = 0;  // 0: not known (a create whose answer was lost)
    int64_t Since = 0;   // Unix seconds of the server's clock before the work began
  };
  // The work left unfinished by an earlier run of the same command.
  std::optional<Left> Find() const;
  // Remembers the work as unfinished. Best effort: a file that cannot be written only means
  // the next run starts afresh.
  void Record(int64_t taskID, int64_t since = 0) const;
  // Forgets it once done. Best effort.
  void Forget() const;

  // A short fingerprint of the text that identifies a command's work.
  static std::string Key(std::string_view text);

 private:
  std::string path_;  // empty: no state directory
  std::string server_;
  int64_t project_ = 0;
  std::string kind_;
  std::string key_;
};

}  // namespace quarn::commands
