// Labels the tool manages live in the "quarn:" namespace; these routines are shared by
// create, update and claim.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "client/client.hpp"
#include "output/error.hpp"

namespace quarn::commands {

// The trimmed title with "quarn:" in front unless it already starts so; empty stays empty.
std::string normalizeLabelTitle(std::string_view raw);

// The label with exactly this title (letter case included), created when there is none.
output::Result<client::Label> getOrCreateLabelByTitle(const base::Context& ctx, client::Client& c,
                                                      const std::string& title);

// The search half of getOrCreateLabelByTitle, which a command sends side by side with its
// other reads: the label with exactly this title, or none. Changes nothing.
output::Result<std::optional<client::Label>> findLabelByTitle(const base::Context& ctx,
                                                              client::Client& c,
                                                              const std::string& title);
// The other half: the label found by findLabelByTitle(title), else one created with that
// title; a failed search is the failure.
output::Result<client::Label> labelFoundOrCreated(
    const base::Context& ctx, client::Client& c, const std::string& title,
    output::Result<std::optional<client::Label>> found);

// Blank label values would ask the server for a label without title; they are refused
// before anything is sent.
output::Status checkLabelValues(const std::vector<std::string>& values);

}  // namespace quarn::commands
