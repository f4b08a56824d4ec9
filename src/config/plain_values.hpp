// Values from the server or from .quarn.yml that quarn writes into text an agent reads (the
// prompt of `quarn prime`) outside of any quoting: they must be plain tokens, so that no
// value can close a block of the prompt or start instructions of its own.
#pragma once

#include <string_view>

namespace quarn::config {

// An http or https URL with a host, made only of printable ASCII without spaces, quotes,
// backticks or angle brackets.
bool IsPlainURL(std::string_view url);

// A non-empty run of ASCII letters, digits, '-', '_' and '.': project identifiers and user
// names.
bool IsPlainName(std::string_view name);

}  // namespace quarn::config
