/*
 * Keeps a JSON list of work that failed half way, and finds, replaces or removes one command's
 * entry in it. Find only reads the file, while Record and Forget change it through
 * StateFile::Update. All three match an entry by server, project, kind and key together, and first
 * pass the text through read, which drops expired entries. Failures are not reported to the
 * caller: without a readable file there is simply no earlier work.
 */
#include "commands/unfinished.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/json_decode.hpp"
#include "base/json_record.hpp"
#include "fsutil/state_dir.hpp"
#include "fsutil/state_file.hpp"

namespace quarn::commands {

namespace {

// How long unfinished work is remembered, and how many pieces of it at most.
constexpr int64_t kKeepSeconds = 24 * 3600;
constexpr size_t kKeepEntries = 100;

struct Entry {
  std::string Server{};
  int64_t ProjectID = 0;
  std::string Kind{};
  std::string Key{};
  int64_t TaskID = 0;
  int64_t Since = 0;
  int64_t At = 0;  // Unix seconds
};
// These strings are the names used in the file on disk, so renaming one cuts off the values
// already stored under it.
constexpr auto jsonFields(std::type_identity<Entry>) {
  using base::Field;
  return std::make_tuple(Field("server", &Entry::Server), Field("project_id", &Entry::ProjectID),
                         Field("kind", &Entry::Kind), Field("key", &Entry::Key),
                         Field("task_id", &Entry::TaskID), Field("since", &Entry::Since),
                         Field("at", &Entry::At));
}

struct File {
  std::vector<Entry> Entries{};
};
constexpr auto jsonFields(std::type_identity<File>) {
  return std::make_tuple(base::Field("entries", &File::Entries));
}

// The local clock, used to age entries by At. Since is on the server's clock, so the two are not
// to be compared.
int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The entries still kept; a file that does not read is as good as none.
File read(const std::optional<std::string>& text) {
  File file;
  if (!text || !base::DecodeJson(*text, file)) return {};
  const int64_t now = nowSeconds();
  // An entry aged exactly 86400 seconds stays; at 86401 it goes.
  std::erase_if(file.Entries, [&](const Entry& e) { return now - e.At > kKeepSeconds; });
  return file;
}

}  // namespace

Unfinished::Unfinished(const Runtime& rt, std::string kind, std::string key)
    : server_(rt.cfg.Server),
      project_(rt.cfg.ProjectID),
      kind_(std::move(kind)),
      key_(std::move(key)) {
  // Without a state directory path_ stays empty, and Find, Record and Forget return at once.
  if (auto dir = fsutil::StateDir()) path_ = *dir + "/unfinished.json";
}

std::optional<Unfinished::Left> Unfinished::Find() const {
  if (path_.empty()) return std::nullopt;
  auto text = fsutil::StateFile(path_).Read();
  if (!text) return std::nullopt;
  for (const auto& e : read(*text).Entries) {
    if (e.Server == server_ && e.ProjectID == project_ && e.Kind == kind_ && e.Key == key_) {
      return Left{e.TaskID, e.Since};
    }
  }
  return std::nullopt;
}

void Unfinished::Record(int64_t taskID, int64_t since) const {
  if (path_.empty()) return;
  [[maybe_unused]] auto st = fsutil::StateFile(path_).Update(
      [&](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        File file = read(text);
        // Dropping the old entry for the same work keeps it unique and moves it to the back with a
        // fresh At.
        std::erase_if(file.Entries, [&](const Entry& e) {
          return e.Server == server_ && e.ProjectID == project_ && e.Kind == kind_ && e.Key == key_;
        });
        file.Entries.push_back({server_, project_, kind_, key_, taskID, since, nowSeconds()});
        // New entries go to the back, so the front holds those recorded longest ago: with 101
        // entries, the first one is cut.
        if (file.Entries.size() > kKeepEntries) {
          file.Entries.erase(file.Entries.begin(),
                             file.Entries.end() - static_cast<std::ptrdiff_t>(kKeepEntries));
        }
        return base::EncodeJson(file);
      });
}

void Unfinished::Forget() const {
  if (path_.empty()) return;
  [[maybe_unused]] auto st = fsutil::StateFile(path_).Update(
      [&](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        File file = read(text);
        // Counted after read has dropped expired entries, so their removal alone does not count as
        // a change.
        const size_t before = file.Entries.size();
        std::erase_if(file.Entries, [&](const Entry& e) {
          return e.Server == server_ && e.ProjectID == project_ && e.Kind == kind_ && e.Key == key_;
        });
        if (file.Entries.size() == before) return std::nullopt;
        return base::EncodeJson(file);
      });
}

std::string Unfinished::Key(std::string_view text) {
  // FNV-1a: stable across runs and builds, and enough to tell one command's work from
  // another's among a handful of entries.
  uint64_t h = 14695981039346656037ULL;
  // Unsigned bytes matter: a sign-extended byte above 127 would alter the hash. The multiplication
  // wraps modulo 2^64. The text "a" gives af63dc4c8601ec8c.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", h);
}

}  // namespace quarn::commands
