// The credentials file's YAML: a top-level "credentials" sequence of entries with the keys
// server, account and token, in that order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/error.hpp"

namespace quarn::credentials {

struct FileEntry {
  std::string Server;
  std::string Account;
  std::string Token;
  bool operator==(const FileEntry&) const = default;
};

struct FileSchema {
  std::vector<FileEntry> Credentials;
};

// Reads the file's text. Empty text, or a document with nothing in it, is an empty list;
// unknown keys are ignored; a key of the wrong kind fails, naming its line.
output::Result<FileSchema> parseCredentialsFile(std::string_view text);

// The file's text. Every value is written double-quoted with escapes, so tokens and URLs
// read back exactly whatever characters they hold. Text that is not valid UTF-8 cannot be
// represented in YAML and fails.
output::Result<std::string> encodeCredentialsFile(const FileSchema& schema);

}  // namespace quarn::credentials
