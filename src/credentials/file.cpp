/*
 * Keeps tokens in a credentials file as a list searched by server and account. The backend is
 * built with a path, with an empty path, or with a refusal that holds an error, and its methods
 * test for the last two before touching the file. Set and CheckWritable share that test through
 * writable(), then hand the state file a callback that parses the current text first.
 */
#include "credentials/file.hpp"

#include <algorithm>

#include "credentials/file_format.hpp"
#include "fsutil/state_dir.hpp"

namespace quarn::credentials {
namespace {

// The stored list; a missing file is an empty one.
output::Result<FileSchema> parse(const std::string& path, const std::optional<std::string>& text) {
  if (!text) return FileSchema{};
  auto schema = parseCredentialsFile(*text);
  if (!schema) return Fail(output::Wrapf(std::move(schema.error()), "parse " + path));
  return schema;
}

}  // namespace

FileBackend NewFileBackend(const std::string& path) {
  if (!path.empty()) return FileBackend(path);
  auto dir = fsutil::StateDir();
  if (dir) return FileBackend(*dir + "/credentials.yml");
  // Having no home is not a refusal: with the empty path Get answers ErrNotFound, while Set and
  // CheckWritable fail. Other errors are held and returned by those methods later.
  if (dir.error().Is(fsutil::ErrNoHome)) return FileBackend("");
  return FileBackend::Refused(std::move(dir.error()));
}

output::Result<std::string> FileBackend::Get(std::string_view server, std::string_view account) {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return Fail(output::Error(ErrNotFound));
  fsutil::StateFile file(path_);
  QUARN_TRY(auto text, file.Read());
  QUARN_TRY(auto schema, parse(path_, text));
  for (const auto& entry : schema.Credentials) {
    if (entry.Server == server && entry.Account == account) return entry.Token;
  }
  return Fail(output::Error(ErrNotFound));
}

output::Result<fsutil::StateFile> FileBackend::writable() const {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) {
    return Fail(
        output::Errorf("no credentials path: no home directory and no explicit path was given"));
  }
  return fsutil::StateFile(path_);
}

output::Status FileBackend::CheckWritable() {
  QUARN_TRY(auto file, writable());
  return file.CheckWritable([&](const std::optional<std::string>& text) -> output::Status {
    // The parsed entries are dropped and only the error counts, so a file that Set could not parse
    // fails here too.
    QUARN_TRY_STATUS(parse(path_, text));
    return {};
  });
}

output::Status FileBackend::Set(std::string_view server, std::string_view account,
                                std::string_view token) {
  QUARN_TRY(auto file, writable());
  return file.Update(
      [&](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        // Leaving on a parse error means no new text is produced, so unreadable content is not
        // replaced by a list with just this token.
        QUARN_TRY(auto schema, parse(path_, text));
        auto& list = schema.Credentials;
        auto same = std::find_if(list.begin(), list.end(), [&](const FileEntry& e) {
          return e.Server == server && e.Account == account;
        });
        // Only the first match is changed, the same one Get returns; the other entries keep their
        // place.
        if (same != list.end()) {
          same->Token = std::string(token);
        } else {
          list.push_back(FileEntry{std::string(server), std::string(account), std::string(token)});
        }
        QUARN_TRY(auto encoded, encodeCredentialsFile(schema));
        return std::optional<std::string>(std::move(encoded));
      });
}

}  // namespace quarn::credentials
