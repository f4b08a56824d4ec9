// A repository's .claude/settings.json merged with quarn's prime hook: read as the installer
// reads it, both hooks added, written indented, read again; adding the hooks a second time
// must change nothing, or every `quarn init` would add another copy.
#include <nlohmann/json.hpp>

#include "bootstrap/hooks.hpp"
#include "bootstrap/settings_json.hpp"
#include "fuzz/fuzz_check.hpp"

using nlohmann::json;
using quarn::fuzz::check;

namespace {

// The document as readJSONOrEmpty takes it from the file's text: empty text and a lone null
// are an empty object, anything else must parse to an object.
bool readSettings(std::string_view text, json& doc) {
  if (text.empty()) {
    doc = json::object();
    return true;
  }
  try {
    doc = json::parse(text);
  } catch (const json::exception&) {
    return false;
  }
  if (doc.is_null()) doc = json::object();
  return doc.is_object();
}

bool ensureBoth(json& doc) {
  bool changed = false;
  for (const char* event : quarn::bootstrap::kClaudeCodeHookEvents) {
    changed = quarn::bootstrap::ensureClaudeHook(doc, event) || changed;
  }
  return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json doc;
  if (!readSettings(quarn::fuzz::asText(data, size), doc)) return 0;
  ensureBoth(doc);
  std::string written = quarn::bootstrap::EncodeIndentedJSON(doc) + "\n";

  json reread;
  if (!readSettings(written, reread)) quarn::fuzz::violated("the written file reads back", written);
  json before = reread;
  check(!ensureBoth(reread), "a second install changes nothing", written);
  check(reread == before, "a second install leaves the document as it was", written);
  check(quarn::bootstrap::EncodeIndentedJSON(reread) + "\n" == written,
        "a second install writes the same bytes", written);
  return 0;
}
