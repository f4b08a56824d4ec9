// The agent prompt that `quarn prime` prints, as a template built into the program.
#pragma once

namespace quarn::commands {

// The template text itself (mustache; values are inserted without HTML escaping, and
// {{#json}}…{{/json}} writes its rendered content as a JSON string).
extern const char* const kPromptTemplate;

}  // namespace quarn::commands
