// The agent prompt that `quarn prime` prints, as a template built into the program.
#pragma once

namespace quarn::commands {

// The template text itself (mustache; values are inserted without HTML escaping, and
// {{#json}}…{{/json}} writes its rendered content as a JSON string).
extern const char* const kPromptTemplate;

// The warning about the task text quarn hands to a model, given in these words by the prompt
// ({{UntrustedTaskContent}}) and by the MCP server's instructions, whose hosts may never see
// the prompt. It ends a sentence that starts by naming what else is untrusted.
extern const char* const kUntrustedTaskContent;

}  // namespace quarn::commands
