/*
 * Converts between the text of the credentials file and a FileSchema: yaml-cpp does the reading,
 * while the writing builds the YAML by hand. Reading goes down from the document to the list, the
 * entry and its three fields, and the first value of a wrong kind ends it with an error. Writing
 * puts every value through the same quoting, which keeps text such as null or ~ from being read
 * back as a YAML null.
 */
#include "credentials/file_format.hpp"

#include <yaml-cpp/yaml.h>

#include "base/strings.hpp"
#include "base/yaml_scalar.hpp"

namespace quarn::credentials {
namespace {

int lineOf(const YAML::Node& node) { return node.Mark().line + 1; }

const char* kindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Map:
      return "mapping";
    case YAML::NodeType::Scalar:
      return "scalar";
    default:
      return "null";
  }
}

output::Error wrongKind(const YAML::Node& node, std::string_view want, std::string_view what) {
  return output::Errorf("line {}: cannot read a {} as {} ({} expected)", lineOf(node),
                        kindName(node), what, want);
}

// An absent or null key leaves out untouched, which is the empty string for a new entry. IsDefined
// has to be asked first: yaml-cpp throws when asked for the type of the invalid node that a
// missing key gives.
output::Status readText(const YAML::Node& entry, const char* key, std::string& out) {
  YAML::Node value = entry[key];
  if (!value.IsDefined() || value.IsNull()) return {};
  if (!value.IsScalar()) return Fail(wrongKind(value, "text", key));
  out = base::yamlLoadedText(value.Scalar());
  return {};
}

output::Result<FileEntry> readEntry(const YAML::Node& node) {
  FileEntry entry;
  // A bare dash in the list counts as an entry with three empty fields, not as an error.
  if (node.IsNull()) return entry;
  if (!node.IsMap()) return Fail(wrongKind(node, "mapping", "a credentials entry"));
  for (auto [key, field] :
       {std::pair{"server", &FileEntry::Server}, std::pair{"account", &FileEntry::Account},
        std::pair{"token", &FileEntry::Token}}) {
    QUARN_TRY_STATUS(readText(node, key, entry.*field));
  }
  return entry;
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  // Everything YAML does not count as printable, and the characters that YAML 1.1 readers
  // take as line breaks, are written as escapes.
  bool control = r < 0x20 || (r >= 0x7F && r <= 0x9F);
  // U+FEFF is the byte order mark; U+2028 and U+2029 are the line and paragraph separators.
  bool special = r == 0x2028 || r == 0x2029 || r == 0xFEFF || r == 0xFFFE || r == 0xFFFF;
  if (control) {
    // Two digits are enough, since control characters end at 0x9F: U+0085 becomes \x85.
    out += fmt::format("\\x{:02X}", static_cast<unsigned>(r));
  } else if (special) {
    out += fmt::format("\\u{:04X}", static_cast<unsigned>(r));
  } else {
    base::AppendRune(out, r);
  }
}

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  // DecodeRune moves i past the character it reads, so the loop has no step of its own.
  for (size_t i = 0; i < s.size();) appendEscaped(out, base::DecodeRune(s, i));
  out += '"';
}

}  // namespace

output::Result<FileSchema> parseCredentialsFile(std::string_view text) {
  YAML::Node doc;
  try {
    // Malformed YAML makes yaml-cpp throw; the exception is turned into an error here, so callers
    // see only a Result.
    doc = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Fail(output::Errorf("{}", e.what()));
  }
  FileSchema schema;
  if (!doc.IsDefined() || doc.IsNull()) return schema;
  if (!doc.IsMap()) return Fail(wrongKind(doc, "mapping", "the credentials file"));
  YAML::Node list = doc["credentials"];
  if (!list.IsDefined() || list.IsNull()) return schema;
  if (!list.IsSequence()) return Fail(wrongKind(list, "sequence", "credentials"));
  for (const auto& node : list) {
    QUARN_TRY(auto entry, readEntry(node));
    schema.Credentials.push_back(std::move(entry));
  }
  return schema;
}

output::Result<std::string> encodeCredentialsFile(const FileSchema& schema) {
  if (schema.Credentials.empty()) return std::string("credentials: []\n");
  std::string out = "credentials:\n";
  for (const auto& entry : schema.Credentials) {
    // All three fields are checked before any of the entry is added, and one bad field fails the
    // whole encoding, so no partial file text is returned.
    for (const std::string* text : {&entry.Server, &entry.Account, &entry.Token}) {
      if (!base::ValidUTF8(*text)) {
        // The value itself stays out of the message: it may be the token.
        return Fail(output::Errorf("cannot write a credential that is not valid UTF-8 text"));
      }
    }
    out += "  - server: ";
    appendQuoted(out, entry.Server);
    // Four spaces put account and token in the column where server starts after the dash, which
    // makes them keys of the same entry.
    out += "\n    account: ";
    appendQuoted(out, entry.Account);
    out += "\n    token: ";
    appendQuoted(out, entry.Token);
    out += '\n';
  }
  return out;
}

}  // namespace quarn::credentials
