/*
 * Turns user-given label text into namespaced titles and looks those titles up on the server,
 * creating a missing one. The lookup and the create step are separate, so a caller can run the
 * search early and hand its result over later.
 */
#include "commands/labels.hpp"

#include "base/strings.hpp"

namespace quarn::commands {

std::string normalizeLabelTitle(std::string_view raw) {
  std::string_view title = base::TrimSpace(raw);
  // Blank input stays empty instead of becoming a bare "quarn:".
  if (title.empty()) return "";
  if (title.starts_with("quarn:")) return std::string(title);
  return "quarn:" + std::string(title);
}

output::Result<std::optional<client::Label>> findLabelByTitle(const base::Context& ctx,
                                                              client::Client& c,
                                                              const std::string& title) {
  QUARN_TRY(auto labels, c.ListLabels(ctx, title));
  for (auto& label : labels) {
    // With duplicate titles the first one listed wins.
    if (label.Title == title) return std::move(label);
  }
  return std::nullopt;
}

output::Result<client::Label> labelFoundOrCreated(
    const base::Context& ctx, client::Client& c, const std::string& title,
    output::Result<std::optional<client::Label>> found) {
  // A failed search must not fall through to creation, which could add a second label with this
  // title.
  if (!found) return Fail(std::move(found.error()));
  if (*found) return std::move(**found);
  client::Label fresh;
  fresh.Title = title;
  return c.CreateLabel(ctx, fresh);
}

output::Result<client::Label> getOrCreateLabelByTitle(const base::Context& ctx, client::Client& c,
                                                      const std::string& title) {
  return labelFoundOrCreated(ctx, c, title, findLabelByTitle(ctx, c, title));
}

output::Status checkLabelValues(const std::vector<std::string>& values) {
  for (const auto& v : values) {
    if (base::TrimSpace(v).empty()) {
      return Fail(output::New(Code::ValidationError, "label must not be empty"));
    }
  }
  return {};
}

}  // namespace quarn::commands
