/*
 * Offers commands of the command tree as MCP tools and runs each tool call as a command line.
 * commandTools joins a fixed table with the use lines and flags of a live tree, and gives every
 * tool two lists that must stay in step: the parameter at an index is handled by the binding at
 * the same index. For a call, callTool builds a new tree, lets toolInput pick what goes to
 * standard input and toolCommandLine spell the rest as arguments, then runs the command and wraps
 * its captured output. A failed command still gives a ToolResult, with the error envelope as its
 * text.
 */
#include "commands/mcp_tools.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "base/envelope.hpp"
#include "base/json_writer.hpp"
#include "commands/prime_template.hpp"
#include "commands/root.hpp"
#include "status/status.hpp"

namespace quarn::commands {

namespace {

// The part of a tool that the command tree cannot supply. toolTable fills it by position, so a
// field added or moved here shifts the meaning of its entries.
struct ToolEntry {
  std::string name;
  // Matched against Command::Name(). Two entries may share a command, as create_task and
  // create_tasks do.
  std::string command;
  std::string title;
  std::string description;
  // The member a JSON array result is wrapped in for the structured result; empty when the output
  // needs no wrapping.
  std::string listMember;
  mcp::Annotations annotations;
  // Whether the result carries task text that others wrote. The description then ends with
  // the prompt's warning, since a host may show the model a tool's description and never the
  // server's instructions.
  bool othersText = false;
  // Flags of the command a tool does not offer.
  std::vector<std::string> withoutFlags{};
  // A tool that hands its one argument to the command as standard input, with these flags,
  // in place of the command's own arguments and flags.
  std::optional<mcp::Param> input{};
  // Read only when input is set; they become the tool's fixedArgs.
  std::vector<std::string> inputFlags{};
};

// One entry of create_tasks: the members of an entry of `create --from-file`.
std::string planEntrySchema() {
  base::JsonWriter w;
  w.BeginObject();
  w.Key("type");
  w.String("object");
  w.Key("properties");
  w.BeginObject();
  // Writes one property into the object that is open in w. An "array" also gets an items schema of
  // strings, so labels comes out with type, description and items, while status ends with its
  // enum.
  auto member = [&w](const char* name, const char* type, const char* description,
                     const std::vector<std::string>& enumValues = {}) {
    w.Key(name);
    w.BeginObject();
    w.Key("type");
    w.String(type);
    w.Key("description");
    w.String(description);
    // Compared as a string_view because == on two char pointers would compare addresses, not text.
    if (std::string_view(type) == "array") {
      w.Key("items");
      w.BeginObject();
      w.Key("type");
      w.String("string");
      w.EndObject();
    }
    if (!enumValues.empty()) {
      w.Key("enum");
      w.BeginArray();
      for (const auto& v : enumValues) w.String(v);
      w.EndArray();
    }
    w.EndObject();
  };
  member("key", "string", "a name other entries use as @key in parent and blocked_by");
  member("title", "string", "title of the task");
  member("description", "string", "task description (HTML)");
  member("status", "string", "initial status (defaults to todo)", status::allStrings());
  member("priority", "integer", "priority (0=unset, 1=low, 5=DO_NOW)");
  member("labels", "array", "labels to attach (quarn: prefix added if missing)");
  member("parent", "string", "the parent: PROJ-NN, #NN, numeric ID, or @key of an entry");
  member("blocked_by", "array", "tasks that block this one: PROJ-NN, #NN, numeric ID, or @key");
  w.EndObject();
  w.Key("required");
  w.BeginArray();
  w.String("title");
  w.EndArray();
  // An entry with a misspelt member, say blockedBy, then does not fit the schema.
  w.Key("additionalProperties");
  w.Bool(false);
  w.EndObject();
  return w.Take();
}

// The task commands offered as tools. `api` is left out on purpose: it would hand an agent
// arbitrary requests as the bot.
const std::vector<ToolEntry>& toolTable() {
  // Built once, on the first call, and kept for the life of the program, so the reference returned
  // stays valid. The order here is the order commandTools returns the tools in.
  static const std::vector<ToolEntry> entries{
      {"list_tasks",
       "list",
       "List tasks",
       "List the tasks of the project configured in .quarn.yml, as the JSON array `quarn list` "
       "prints. Filters combine: every one given must hold.",
       "tasks",
       {.readOnly = true},
       true},
      {"show_task",
       "show",
       "Show a task",
       "Show one task by PROJ-NN, #NN or numeric ID, as `quarn show` prints it.",
       "",
       {.readOnly = true},
       true},
      {"create_task",
       "create",
       "Create a task",
       "Create a task in the configured project with its status, labels and relations; "
       "gives the new task as `quarn create` prints it.",
       "",
       {},
       false,
       // A path, or standard input (the protocol's own stream here), means nothing to a host:
       // create_tasks takes the plan itself.
       {"from-file"}},
      {"create_tasks",
       "create",
       "Create a plan of tasks",
       "Create several tasks in one call, with relations between them: an entry's parent and "
       "blocked_by name an existing task (PROJ-NN, #NN, numeric ID) or another entry by its key "
       "as @key, earlier or later in the list. The whole plan is checked before anything is "
       "written (at most 200 entries, no cycles); gives the new tasks as a JSON array in the "
       "order of the entries, as `quarn create --from-file` prints it.",
       "tasks",
       {},
       false,
       {},
       mcp::Param{.name = "tasks",
                  .kind = mcp::ParamKind::ObjectList,
                  .description = "the tasks to create, in the order the result lists them",
                  .required = true,
                  .itemsSchema = planEntrySchema()},
       {"--from-file=-"}},
      {"update_task",
       "update",
       "Update a task",
       "Change a task's status, title, priority, labels or description, or comment on it; "
       "gives the task as `quarn update` prints it.",
       "",
       {.destructive = true}},
      {"claim_task",
       "claim",
       "Claim a task",
       "Claim a task for the bot: assign it, move it to In Progress and tag it with the "
       "current git branch. Give the task's id, or next: true to take the most urgent ready "
       "task no other agent holds (two agents never get the same one). Claiming a named task "
       "again is harmless.",
       "",
       {},
       true},
      {"release_task",
       "release",
       "Release a task",
       "Give back a task the bot holds, for another agent to claim: unassign the bot, move it "
       "to Todo unless it is completed or scrapped, and detach the current git branch's label; "
       "a reason is posted as a comment first. A task the bot does not hold is left unchanged.",
       "",
       {.idempotent = true},
       true},
  };
  return entries;
}

// What a flag's help cannot tell a JSON caller, by flag or argument name; one line per flag.
struct ParamNote {
  std::string description{};  // replaces the help when not empty
  std::vector<std::string> enumValues{};
};
// Keyed by the flag's own spelling, hyphens included, or by the name between the angle brackets of
// a use line. A note reaches every tool that has such a flag or argument.
const std::map<std::string, ParamNote>& paramNotes() {
  static const std::map<std::string, ParamNote> notes{
      {"id", {.description = "the task: PROJ-NN, #NN, or numeric ID"}},
      {"title", {.description = "title of the new task"}},
      {"status", {.enumValues = status::allStrings()}},
      {"branch",
       {.description = "only tasks tagged 'quarn:branch:<name>'; an empty string stands for the "
                       "current git branch"}},
  };
  return notes;
}

// Gives the parameter name a host sees: "from-file" would become "from_file". The binding keeps
// the hyphens, as the command line needs them.
std::string snakeCase(std::string name) {
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

void applyNote(mcp::Param& p, const std::string& key) {
  auto it = paramNotes().find(key);
  if (it == paramNotes().end()) return;
  // A note with no description, such as the one for status, leaves the flag's help in place.
  if (!it->second.description.empty()) p.description = it->second.description;
  p.enumValues = it->second.enumValues;
}

// A field of a comma-separated record that reads back as the value itself, commas and
// quotes included.
std::string csvField(const std::string& value) {
  // The value a"b,c becomes "a""b,c": always quoted, so the comma does not split it, and each
  // inner quote is doubled. An empty value becomes a pair of quotes.
  std::string field = "\"";
  for (char c : value) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

// Takes off one newline at most, so text ending in two keeps the first.
std::string chomp(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::vector<CommandTool> commandTools(const Tree& tree) {
  std::vector<CommandTool> tools;
  for (const auto& entry : toolTable()) {
    const Command* command = nullptr;
    for (const auto& c : tree.commands()) {
      if (c->Name() == entry.command) command = c.get();
    }
    // An entry whose command is not in this tree yields no tool.
    if (command == nullptr) continue;
    std::string description = entry.description;
    if (entry.othersText) description += std::string(" Note: ") + kUntrustedTaskContent;
    CommandTool t{{entry.name, entry.title, description, {}, entry.annotations},
                  entry.command,
                  {},
                  entry.listMember};
    // Such a tool has exactly one parameter and one binding. The continue keeps the command's own
    // arguments and flags from being added after them.
    if (entry.input) {
      t.tool.params.push_back(*entry.input);
      t.bindings.push_back({.flag = {}, .valueOptional = false, .standardInput = true});
      t.fixedArgs = entry.inputFlags;
      tools.push_back(std::move(t));
      continue;
    }
    // Positional arguments from the use line ("update <id>"); required while the command
    // takes exactly that many and no flag can stand in for them (claim's --next).
    std::istringstream words(command->use);
    std::string word;
    // Drops the command's name, the first word of the use line.
    words >> word;
    int position = 0;
    while (words >> word) {
      if (!word.starts_with("<")) continue;
      // For "<id>" the closing bracket is at 3, so two characters from 1 are taken: "id". Whatever
      // follows the bracket is ignored.
      std::string name = word.substr(1, word.find('>') - 1);
      mcp::Param p{.name = name, .kind = mcp::ParamKind::String};
      // The flag can stand in for the arguments only if this tool offers it; one listed in
      // withoutFlags does not count.
      const bool replaceable = !command->argsReplacedBy.empty() &&
                               std::find(entry.withoutFlags.begin(), entry.withoutFlags.end(),
                                         command->argsReplacedBy) == entry.withoutFlags.end();
      // With exactArgs 1 the first argument (position 0) is required, since 1 > 0, and a second
      // would not be. A command without exactArgs has optional arguments only.
      p.required = command->exactArgs && *command->exactArgs > position && !replaceable;
      applyNote(p, name);
      t.tool.params.push_back(std::move(p));
      // The empty flag name is what marks a positional argument for toolCommandLine.
      t.bindings.push_back({});
      ++position;
    }
    for (const FlagInfo& f : FlagsOf(*command)) {
      if (std::find(entry.withoutFlags.begin(), entry.withoutFlags.end(), f.longName) !=
          entry.withoutFlags.end()) {
        continue;
      }
      mcp::Param p{.name = snakeCase(f.longName), .description = f.help};
      // Kinds follow the value name that FlagsOf reports; a flag with another value name keeps the
      // default kind of Param.
      if (!f.takesValue) {
        p.kind = mcp::ParamKind::Boolean;
      } else if (f.valueName == "int") {
        p.kind = mcp::ParamKind::Integer;
      } else if (f.valueName == "strings") {
        p.kind = mcp::ParamKind::StringList;
      }
      // Looked up by longName, not by the snake-case name just given to the parameter.
      applyNote(p, f.longName);
      t.tool.params.push_back(std::move(p));
      t.bindings.push_back({f.longName, f.valueOptional});
    }
    tools.push_back(std::move(t));
  }
  return tools;
}

// Builds the command name, the fixed arguments, the flags in the order given, then the positional
// arguments. A status "done" and an id "#12" for update_task give: update --status=done -- #12.
// Each argument must name a parameter of this tool, since the index found is used without a check.
std::vector<std::string> toolCommandLine(const CommandTool& tool,
                                         const std::vector<mcp::Argument>& args) {
  std::vector<std::string> line{tool.command};
  line.insert(line.end(), tool.fixedArgs.begin(), tool.fixedArgs.end());
  std::vector<std::string> positional;
  for (const auto& arg : args) {
    const auto& params = tool.tool.params;
    auto index = std::find_if(params.begin(), params.end(),
                              [&](const mcp::Param& p) { return p.name == arg.param->name; }) -
                 params.begin();
    const ToolBinding& b = tool.bindings[static_cast<size_t>(index)];
    // toolInput delivers this one, so it must not appear on the command line as well.
    if (b.standardInput) continue;
    if (b.flag.empty()) {
      // Positional parameters are declared as String, and std::get throws if the value holds
      // another type.
      positional.push_back(std::get<std::string>(arg.value));
      continue;
    }
    std::string flag = "--" + b.flag;
    if (const bool* on = std::get_if<bool>(&arg.value)) {
      // False adds nothing, the same as leaving the argument out.
      if (*on) line.push_back(flag);
    } else if (const int64_t* n = std::get_if<int64_t>(&arg.value)) {
      // The value is joined with "=" so that a negative number or a text starting with a hyphen
      // cannot be taken for another flag.
      line.push_back(flag + "=" + std::to_string(*n));
    } else if (const std::string* s = std::get_if<std::string>(&arg.value)) {
      // An empty value of a flag with a bare form asks for that form.
      line.push_back(s->empty() && b.valueOptional ? flag : flag + "=" + *s);
    } else if (const auto* items = std::get_if<std::vector<std::string>>(&arg.value)) {
      // The flag is repeated per item, and an empty list adds nothing. Items a,b and c give two
      // arguments whose values are "a,b" and "c", quotes included, as no shell strips them.
      for (const auto& item : *items) line.push_back(flag + "=" + csvField(item));
    }
  }
  if (!positional.empty()) {
    // Ends the flags, so that a positional value starting with a hyphen is read as an argument.
    line.push_back("--");
    line.insert(line.end(), positional.begin(), positional.end());
  }
  return line;
}

// Returns the value bound to standard input, or nullopt when the tool has no such binding or the
// call left the argument out. JSON text is passed on as it stands.
std::optional<std::string> toolInput(const CommandTool& tool,
                                     const std::vector<mcp::Argument>& args) {
  for (const auto& arg : args) {
    for (size_t i = 0; i < tool.tool.params.size(); ++i) {
      if (tool.tool.params[i].name != arg.param->name || !tool.bindings[i].standardInput) continue;
      if (const auto* json = std::get_if<mcp::JsonText>(&arg.value)) return json->text;
      if (const auto* text = std::get_if<std::string>(&arg.value)) return *text;
    }
  }
  return std::nullopt;
}

mcp::ToolResult callTool(const base::Context& ctx, const std::string& version,
                         const RuntimeSource& source, const CommandTool& tool,
                         const std::vector<mcp::Argument>& args, std::ostream& log) {
  // A fresh tree per call: flag values never carry over from one call to the next.
  auto tree = Root(version);
  // The source and the input must both be set before Run, which is where the command uses them.
  tree->runtimeSource = source;
  tree->standardInput = toolInput(tool, args);
  std::ostringstream out;
  std::ostringstream err;
  Status status = tree->Run(toolCommandLine(tool, args), ctx, out, err);
  // Diagnostics go to the log whether the command succeeded or not, and stay out of the result.
  log << err.str() << std::flush;
  // Whatever the command printed before it failed is dropped; the host gets only the envelope.
  if (!status) return {true, chomp(base::EnvelopeLine(status.error())), ""};
  mcp::ToolResult result{false, chomp(out.str()), ""};
  // MCP wants structured content to be an object, so an array is wrapped: [{"id":1}] with
  // listMember "tasks" becomes {"tasks":[{"id":1}]}, while text keeps the bare array. Only the
  // first character is looked at, and output that starts with neither bracket nor brace gets no
  // structured form.
  if (!tool.listMember.empty() && result.text.starts_with("[")) {
    base::JsonWriter w;
    w.BeginObject();
    w.Key(tool.listMember);
    w.Raw(result.text);
    w.EndObject();
    result.structured = w.Take();
  } else if (result.text.starts_with("{")) {
    result.structured = result.text;
  }
  return result;
}

}  // namespace quarn::commands
