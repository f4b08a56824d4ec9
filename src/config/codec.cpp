/*
 * Turns a Config into the YAML text of .quarn.yml and back. Encode builds the text by hand, line
 * by line, so the same record gives the same bytes. Decode first refuses text that is not UTF-8,
 * then lets yaml-cpp parse it and hands the tree to decodeDocument, which looks keys up with
 * member() and converts them with the read functions. Those leave a field untouched when its key
 * is missing or null, and otherwise fill it or fail with the line number. Parser exceptions end in
 * Decode, which returns them as errors.
 */
#include "config/codec.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>

#include "base/strings.hpp"
#include "base/yaml_scalar.hpp"

namespace quarn::config {
namespace {

using output::Errorf;

// The kind of a value in YAML's own vocabulary ("!!str", "!!map").
std::string describe(const YAML::Node& node) {
  if (node.IsMap()) return "!!map";
  if (node.IsSequence()) return "!!seq";
  if (node.IsNull()) return "!!null";
  const std::string& text = node.Scalar();
  std::string tag = "!!str";
  // yaml-cpp tags a plain scalar "?" and a quoted one "!", so only unquoted text is examined
  // further; a quoted "12" stays !!str.
  if (node.Tag() == "?") {
    int64_t n = 0;
    std::string lower = base::AsciiLower(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      digits.remove_prefix(1);
    }
    // Digits too many for int64 still count as an integer: 99999999999999999999 fails ParseInt64
    // but is reported as !!int.
    if (base::ParseInt64(text, n) ||
        (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)) {
      tag = "!!int";
    } else if (lower == "true" || lower == "false") {
      tag = "!!bool";
    } else {
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // The number must span the whole text: 1.5 is !!float, while 1.5x stops early and stays
      // !!str.
      if (ec == std::errc() && end == text.data() + text.size()) tag = "!!float";
    }
  }
  // The value itself is never shown: a file that is not a configuration (a key, a password
  // file) must not have its text repeated in an error.
  return tag;
}

output::Error wrongKind(const YAML::Node& node, std::string_view into) {
  // yaml-cpp counts lines from zero, hence the + 1.
  return Errorf("line {}: cannot unmarshal {} into {}", node.Mark().line + 1, describe(node), into);
}

// A missing key and an explicit null both leave the field as it was.
bool absent(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

output::Status readInt(const YAML::Node& node, int64_t& out) {
  if (absent(node)) return {};
  // A quoted value is text, even when its characters are digits.
  if (!node.IsScalar() || node.Tag() != "?") return Fail(wrongKind(node, "int64"));
  std::string text = node.Scalar();
  // Underscores may group digits, so 1_000 reads as 1000.
  std::erase(text, '_');
  int64_t n = 0;
  if (base::ParseInt64(text, n)) {
    out = n;
    return {};
  }
  // Hexadecimal and octal forms, as YAML writes them.
  std::string_view digits = text;
  // The sign is taken off first, because the prefix test below expects 0x or 0o at the very start
  // and the unsigned parse takes no minus.
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 0;
  if (base::HasPrefix(digits, "0x")) base = 16;
  if (base::HasPrefix(digits, "0o")) base = 8;
  if (base != 0) {
    digits.remove_prefix(2);
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    // The magnitude is parsed unsigned because the negative range reaches one further:
    // -0x8000000000000000 is the lowest int64, while the same digits without the sign are refused.
    uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
        u <= limit) {
      // Unsigned subtraction wraps instead of overflowing: for -0x10, u is 16 and 0 - u is 2^64 -
      // 16, which converts to -16.
      out = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
      return {};
    }
  }
  return Fail(wrongKind(node, "int64"));
}

output::Status readString(const YAML::Node& node, std::string& out) {
  if (absent(node)) return {};
  // Any scalar will do, quoted or not, so an unquoted 123 is accepted as text here, whereas
  // readInt refuses a quoted one.
  if (!node.IsScalar()) return Fail(wrongKind(node, "string"));
  out = base::yamlLoadedText(node.Scalar());
  return {};
}

output::Status readDuration(const YAML::Node& node, base::Duration& out) {
  if (absent(node)) return {};
  if (!node.IsScalar()) return Fail(wrongKind(node, "duration"));
  auto d = base::ParseDuration(node.Scalar());
  if (!d) {
    // The message names http_timeout itself, so this reader fits that key alone. A bare 30 ends
    // here too, as it has no unit.
    return Fail(Errorf("line {}: http_timeout is not a duration such as \"30s\" or \"2m\"",
                       node.Mark().line + 1));
  }
  out = *d;
  return {};
}

// Looks a key up without yaml-cpp's habit of inserting missing keys on access.
YAML::Node member(const YAML::Node& map, const char* key) {
  // Expects a mapping, which decodeDocument makes sure of before calling. The first entry with the
  // key wins if it is repeated.
  for (const auto& item : map) {
    if (item.first.IsScalar() && item.first.Scalar() == key) return item.second;
  }
  // An undefined node makes absent() true, so the readers treat the key as missing.
  return YAML::Node(YAML::NodeType::Undefined);
}

output::Status checkMap(const YAML::Node& node, std::string_view into) {
  // Null passes, so a bare "buckets:" line is the same as leaving the section out.
  if (absent(node) || node.IsMap()) return {};
  return Fail(wrongKind(node, into));
}

output::Result<Config> decodeDocument(const YAML::Node& doc) {
  Config cfg;
  if (absent(doc)) return cfg;
  QUARN_TRY_STATUS(checkMap(doc, "config"));

  const YAML::Node buckets = member(doc, "buckets");
  const YAML::Node bot = member(doc, "bot");
  QUARN_TRY_STATUS(checkMap(buckets, "buckets"));
  QUARN_TRY_STATUS(checkMap(bot, "bot"));

  // The initializers run from top to bottom and none stops the others. A section that is missing
  // or null is not a map, so its fields keep their zeros.
  output::Status steps[] = {
      readString(member(doc, "server"), cfg.Server),
      readInt(member(doc, "project_id"), cfg.ProjectID),
      readString(member(doc, "project_identifier"), cfg.ProjectIdentifier),
      readInt(member(doc, "view_id"), cfg.ViewID),
      buckets.IsMap() ? readInt(member(buckets, "todo"), cfg.Buckets.Todo) : output::Status{},
      buckets.IsMap() ? readInt(member(buckets, "in_progress"), cfg.Buckets.InProgress)
                      : output::Status{},
      buckets.IsMap() ? readInt(member(buckets, "in_review"), cfg.Buckets.InReview)
                      : output::Status{},
      buckets.IsMap() ? readInt(member(buckets, "done"), cfg.Buckets.Done) : output::Status{},
      buckets.IsMap() ? readInt(member(buckets, "scrapped"), cfg.Buckets.Scrapped)
                      : output::Status{},
      bot.IsMap() ? readString(member(bot, "username"), cfg.Bot.Username) : output::Status{},
      bot.IsMap() ? readInt(member(bot, "user_id"), cfg.Bot.UserID) : output::Status{},
      readString(member(doc, "frontend_url"), cfg.FrontendURL),
      readDuration(member(doc, "http_timeout"), cfg.HTTPTimeout),
  };
  for (auto& step : steps) {
    if (!step) return Fail(std::move(step.error()));
  }
  return cfg;
}

// The offset of the first byte that is not part of valid UTF-8 text, or npos.
size_t firstInvalidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    // U+FFFD can also stand in the text as a real character, so the bytes just consumed are
    // checked before they are called invalid. The loop relies on DecodeRune to move i forward.
    if (base::DecodeRune(s, i) == 0xFFFD && !base::ValidUTF8(s.substr(start, i - start))) {
      return start;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string Encode(const Config& cfg) {
  std::string out;
  // Writes the value as given, so text must go through yamlScalar first; numbers need no quoting.
  auto line = [&out](std::string_view indent, std::string_view key, std::string_view value) {
    out += indent;
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  line("", "server", base::yamlScalar(cfg.Server));
  line("", "project_id", std::to_string(cfg.ProjectID));
  if (!cfg.ProjectIdentifier.empty()) {
    line("", "project_identifier", base::yamlScalar(cfg.ProjectIdentifier));
  }
  line("", "view_id", std::to_string(cfg.ViewID));
  // Both sections are written in full even when all their values are zero or empty, unlike the
  // optional keys.
  out += "buckets:\n";
  line("    ", "todo", std::to_string(cfg.Buckets.Todo));
  line("    ", "in_progress", std::to_string(cfg.Buckets.InProgress));
  line("    ", "in_review", std::to_string(cfg.Buckets.InReview));
  line("    ", "done", std::to_string(cfg.Buckets.Done));
  line("    ", "scrapped", std::to_string(cfg.Buckets.Scrapped));
  out += "bot:\n";
  line("    ", "username", base::yamlScalar(cfg.Bot.Username));
  line("    ", "user_id", std::to_string(cfg.Bot.UserID));
  if (!cfg.FrontendURL.empty()) line("", "frontend_url", base::yamlScalar(cfg.FrontendURL));
  if (cfg.HTTPTimeout.count() != 0) {
    line("", "http_timeout", base::yamlScalar(base::FormatDuration(cfg.HTTPTimeout)));
  }
  return out;
}

output::Result<Config> Decode(std::string_view data) {
  // A YAML file is UTF-8 text. The parser would pass stray bytes through into the values,
  // and the next save, which can only write text, would silently change them.
  if (size_t bad = firstInvalidUTF8(data); bad != std::string_view::npos) {
    auto line = std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
    return Fail(Errorf("yaml: line {}: invalid UTF-8 text", line + 1));
  }
  // YAML::Exception is itself a std::exception, so its handler must come first or the line number
  // would be lost.
  try {
    return decodeDocument(YAML::Load(std::string(data)));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return Fail(Errorf("yaml: {}", e.msg));
    return Fail(Errorf("yaml: line {}: {}", e.mark.line + 1, e.msg));
  } catch (const std::exception& e) {
    return Fail(Errorf("yaml: {}", e.what()));
  }
}

}  // namespace quarn::config
