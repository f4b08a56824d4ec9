#include "commands/prime_render.hpp"

#include <kainjow/mustache.hpp>

#include "base/json_writer.hpp"
#include "commands/prime_template.hpp"
#include "config/plain_values.hpp"

namespace quarn::commands {

namespace mustache = kainjow::mustache;

output::Result<std::string> RenderPrompt(const std::string& templateText, const PrimeContext& c) {
  // Values outside the JSON block are inserted as they are, so each must be a plain token
  // that cannot end a block of the prompt or begin one of its own. Loading .quarn.yml checks
  // them already; this is the last line of defence.
  const std::pair<std::string_view, const std::string*> urls[] = {
      {"server", &c.Server},
      {"task URL", &c.TaskURLExample},
      {"untrusted server", &c.UntrustedServer}};
  for (const auto& [what, value] : urls) {
    if (!value->empty() && !config::IsPlainURL(*value)) {
      return Fail(
          output::New(Code::ValidationError, "render prompt: the {} is not a plain URL", what));
    }
  }
  const std::pair<std::string_view, const std::string*> names[] = {
      {"project identifier", &c.ProjectIdentifier}, {"bot username", &c.BotUsername}};
  for (const auto& [what, value] : names) {
    if (!value->empty() && !config::IsPlainName(*value)) {
      return Fail(
          output::New(Code::ValidationError, "render prompt: the {} is not a plain name", what));
    }
  }

  mustache::mustache tmpl{templateText};
  if (!tmpl.is_valid()) {
    return Fail(output::Errorf("parse prompt template: {}", tmpl.error_message()));
  }
  // The prompt is Markdown, not HTML: values go in as they are.
  tmpl.set_custom_escape([](const std::string& s) { return s; });

  mustache::data buckets{mustache::data::type::object};
  buckets.set("Todo", std::to_string(c.Buckets.Todo));
  buckets.set("InProgress", std::to_string(c.Buckets.InProgress));
  buckets.set("InReview", std::to_string(c.Buckets.InReview));
  buckets.set("Done", std::to_string(c.Buckets.Done));
  buckets.set("Scrapped", std::to_string(c.Buckets.Scrapped));

  mustache::data data{mustache::data::type::object};
  data.set("Server", c.Server);
  data.set("ProjectID", std::to_string(c.ProjectID));
  data.set("ProjectTitle", c.ProjectTitle);
  data.set("ViewID", std::to_string(c.ViewID));
  data.set("Buckets", buckets);
  data.set("BotUsername", c.BotUsername);
  data.set("TaskIDExample", c.TaskIDExample);
  data.set("TaskURLExample", c.TaskURLExample);
  data.set("UntrustedTaskContent", kUntrustedTaskContent);
  // Empty texts must be false for the conditional sections, so they are only set when
  // present.
  if (!c.ProjectIdentifier.empty()) data.set("ProjectIdentifier", c.ProjectIdentifier);
  if (!c.UntrustedServer.empty()) data.set("UntrustedServer", c.UntrustedServer);
  // Values that come from the server go through json, so they are always valid JSON
  // strings whatever they hold.
  data.set("json", mustache::lambda2{[](const std::string& text, const mustache::renderer& render) {
             std::string out;
             base::AppendJsonString(out, render(text, false));
             return out;
           }});

  std::string rendered = tmpl.render(data);
  if (!tmpl.is_valid()) {
    return Fail(output::Errorf("render prompt template: {}", tmpl.error_message()));
  }
  return rendered;
}

}  // namespace quarn::commands
