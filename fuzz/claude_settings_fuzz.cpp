// A repository's .claude/settings.json merged with quarn's prime hooks, through the installer's
// own merge. Whatever the file holds, the merge refuses it or writes a file that: stays within
// the size quarn reads, reads back, keeps everything the person wrote (numbers in the very
// text they were written in, other members and hooks as they were, the hook lists only
// extended), and needs no second install, or every `quarn init` would add another copy.
#include <nlohmann/json.hpp>

#include "bootstrap/hooks.hpp"
#include "bootstrap/settings_json.hpp"
#include "fuzz/fuzz_check.hpp"

using nlohmann::json;
using quarn::fuzz::check;
namespace bootstrap = quarn::bootstrap;

namespace {

// The document as the merge takes it: empty text and a lone null are an empty object.
json document(std::string_view text) {
  if (text.empty()) return json::object();
  auto doc = bootstrap::ParseSettingsJSON(text);
  if (!doc) quarn::fuzz::violated("a merged file parses", text, doc.error().message());
  return doc->is_null() ? json::object() : *doc;
}

// The document without quarn's two hook lists (and without "hooks" once nothing else is in it).
json withoutPrimeLists(json doc) {
  auto hooks = doc.find("hooks");
  if (hooks == doc.end()) return doc;
  for (const char* event : bootstrap::kClaudeCodeHookEvents) hooks->erase(event);
  if (hooks->empty()) doc.erase("hooks");
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  auto merged = bootstrap::MergeClaudeSettings(text, bootstrap::kClaudeSettingsPath);
  if (!merged || !*merged) return 0;  // refused, or already there: the file is not written
  const std::string& written = **merged;
  check(written.size() <= bootstrap::kSettingsMaxBytes, "the written file is within the limit",
        written.substr(0, 200));

  json before = document(text);
  json after = document(written);
  check(withoutPrimeLists(before) == withoutPrimeLists(after),
        "everything but the hook lists is kept", text, written);
  for (const char* event : bootstrap::kClaudeCodeHookEvents) {
    if (!before.contains("hooks") || !before["hooks"].contains(event)) continue;
    const json& was = before["hooks"][event];
    const json& now = after["hooks"][event];
    check(now.size() >= was.size() &&
              std::equal(was.begin(), was.end(), now.begin(), now.begin() + was.size()),
          "a hook list is only extended", text, written);
  }

  auto again = bootstrap::MergeClaudeSettings(written, bootstrap::kClaudeSettingsPath);
  if (!again) quarn::fuzz::violated("the written file is accepted again", written);
  check(!*again, "a second install changes nothing", written);
  return 0;
}
