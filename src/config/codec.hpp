// The text of .quarn.yml in both directions.
#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "output/error.hpp"

namespace quarn::config {

// The exact bytes of the file: keys in field order, "buckets" and "bot" as nested mappings
// indented by four spaces, project_identifier, frontend_url and http_timeout left out when
// empty or zero, texts through base::yamlScalar, the timeout as canonical duration text.
std::string Encode(const Config& cfg);

// The record in `data`. A missing key leaves its field zero; unknown keys are ignored; YAML
// syntax errors, values of the wrong kind and bad duration text fail with the reason as a
// plain error ("line 3: cannot unmarshal !!str `abc` into int64"). Path() stays empty.
output::Result<Config> Decode(std::string_view data);

}  // namespace quarn::config
