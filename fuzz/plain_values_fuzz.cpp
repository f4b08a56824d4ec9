// Values that reach the agent prompt as they are (URLs, project identifiers, user names): what
// the plain-value checks accept holds no byte that could end a block of the prompt, and the
// prompt renders a value exactly when the checks accept it.
#include <cctype>
#include <string>

#include "commands/prime_render.hpp"
#include "commands/prime_template.hpp"
#include "config/plain_values.hpp"
#include "fuzz/fuzz_check.hpp"

using quarn::fuzz::check;

namespace {

bool quietByte(unsigned char c) {
  return c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '`' && c != '<' && c != '>';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quarn::fuzz::asText(data, size);
  bool url = quarn::config::IsPlainURL(text);
  bool name = quarn::config::IsPlainName(text);
  if (url) {
    for (unsigned char c : text) check(quietByte(c), "a plain URL holds only quiet bytes", text);
    std::string head(text.substr(0, 8));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    check(head.starts_with("http://") || head.starts_with("https://"),
          "a plain URL starts with its scheme", text);
  }
  if (name) {
    for (unsigned char c : text) {
      check(std::isalnum(c) || c == '-' || c == '_' || c == '.', "a plain name is a token", text);
    }
  }
  quarn::commands::PrimeContext ctx;
  ctx.Server = "https://k.example";
  ctx.TaskURLExample = std::string(text);
  ctx.BotUsername = "bot-x";
  auto asURL = quarn::commands::RenderPrompt(quarn::commands::kPromptTemplate, ctx);
  check(asURL.has_value() == (url || text.empty()), "the prompt renders exactly plain URLs", text);
  ctx.TaskURLExample = "https://k.example/tasks/123";
  ctx.ProjectIdentifier = std::string(text);
  auto asName = quarn::commands::RenderPrompt(quarn::commands::kPromptTemplate, ctx);
  check(asName.has_value() == (name || text.empty()), "the prompt renders exactly plain names",
        text);
  return 0;
}
