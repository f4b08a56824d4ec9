/*
 * Looks up and adds origins in a JSON file. The Store caches nothing: each lookup reads and
 * decodes the file again, and an addition decodes the old text, appends to the list and encodes it
 * whole inside one StateFile update. Both paths share parse, so a file that does not decode stops
 * either of them, an addition before it has produced any new text.
 */
#include "trust/store.hpp"

#include <algorithm>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "fsutil/state_dir.hpp"
#include "fsutil/state_file.hpp"

namespace quarn::trust {
namespace {

struct TrustFileSchema {
  std::vector<std::string> Origins;
};

constexpr auto jsonFields(std::type_identity<TrustFileSchema>) {
  return std::make_tuple(base::Field("origins", &TrustFileSchema::Origins));
}

// The origins in the file's text; a missing file holds none.
output::Result<std::vector<std::string>> parse(const std::string& path,
                                               const std::optional<std::string>& text) {
  if (!text) return std::vector<std::string>{};
  auto origins = parseTrustFile(*text);
  if (!origins) return Fail(output::Wrapf(std::move(origins.error()), "parse " + path));
  return origins;
}

}  // namespace

std::string EncodeTrustFile(const std::vector<std::string>& origins) {
  std::string out = "{\n  \"origins\": [";
  for (size_t i = 0; i < origins.size(); ++i) {
    // The separator goes before each element, so no comma follows the last one.
    out += i == 0 ? "\n    " : ",\n    ";
    base::AppendJsonString(out, origins[i]);
  }
  out += origins.empty() ? "]\n}" : "\n  ]\n}";
  return out;
}

output::Result<std::vector<std::string>> parseTrustFile(std::string_view text) {
  TrustFileSchema schema;
  if (auto decoded = base::DecodeJson(text, schema); !decoded) {
    // The parser's message ends with the text it last read; a file's contents are never
    // repeated in an error.
    std::string message = decoded.error().message();
    if (size_t cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
    return Fail(output::Error(std::move(message)));
  }
  // A member is not moved implicitly on return; without std::move the vector would be copied.
  return std::move(schema.Origins);
}

output::Result<bool> Store::has(std::string_view origin) const {
  // Tested before the path, because a refused store has an empty path too and would otherwise
  // answer false instead of giving its reason.
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return false;
  QUARN_TRY(auto text, fsutil::StateFile(path_).Read());
  QUARN_TRY(auto origins, parse(path_, text));
  return std::find(origins.begin(), origins.end(), origin) != origins.end();
}

output::Status Store::add(const std::string& origin) const {
  if (refusal_) return Fail(*refusal_);
  if (path_.empty()) return Fail(output::Errorf("no trust store path: no home directory"));
  return fsutil::StateFile(path_).Update(
      [&](const std::optional<std::string>& text) -> output::Result<std::optional<std::string>> {
        QUARN_TRY(auto origins, parse(path_, text));
        if (std::find(origins.begin(), origins.end(), origin) != origins.end()) {
          // An empty optional tells Update to leave the file as it is.
          return std::nullopt;
        }
        origins.push_back(origin);
        return EncodeTrustFile(origins);
      });
}

Store DefaultStore() {
  auto dir = fsutil::StateDir();
  if (dir) return Store(*dir + "/trusted.json");
  // Only a missing home becomes the empty-path store, whose lookups answer false; other errors are
  // kept, so lookups fail with them.
  if (dir.error().Is(fsutil::ErrNoHome)) return Store("");
  return Store::Refused(std::move(dir.error()));
}

}  // namespace quarn::trust
