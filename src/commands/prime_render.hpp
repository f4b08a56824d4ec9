// Rendering the agent prompt that `quarn prime` prints: a Markdown cheat sheet from a
// template (prime_template.hpp) and the values of one repository.
#pragma once

#include <cstdint>
#include <string>

#include "output/error.hpp"

namespace quarn::commands {

// The values the prompt is rendered against.
struct PrimeContext {
  std::string Server;
  int64_t ProjectID = 0;
  std::string ProjectTitle;
  std::string ProjectIdentifier;
  int64_t ViewID = 0;
  struct {
    int64_t Todo = 0, InProgress = 0, InReview = 0, Done = 0, Scrapped = 0;
  } Buckets;
  std::string BotUsername;
  std::string TaskIDExample;
  std::string TaskURLExample;
  // The server's origin when it is not trusted; empty otherwise.
  std::string UntrustedServer;
};

// Renders template text against ctx. A template that does not parse fails with
// "parse prompt template: …".
output::Result<std::string> RenderPrompt(const std::string& templateText, const PrimeContext& ctx);

}  // namespace quarn::commands
