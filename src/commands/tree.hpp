// The command tree: each subcommand is a record (use line, aliases, help texts, argument
// rule, run action) over a CLI11 sub-application that parses its flags. The tree adds what
// the program needs beyond CLI11: exact argument-count messages, "unknown command" errors,
// flags with a value for their bare form, help pages and completion scripts made from the
// same records.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::commands {

struct Runtime;  // commands/runtime.hpp

// Where a task command gets its Runtime (configuration, trusted server, token, client). A
// long-lived session, the MCP server, makes one Runtime and lends it to every command it
// runs, so that all of them share one connection; without a source each command loads its
// own.
using RuntimeSource = std::function<Result<std::shared_ptr<Runtime>>(const base::Context&)>;

// The streams and context of one command run. Commands write their result to out and
// never print their own errors; prompts and progress go to err.
struct Invocation {
  base::Context ctx;
  std::ostream& out;
  std::ostream& err;
  // Positional arguments after the command's flags.
  std::vector<std::string> args;
  CLI::App* app = nullptr;
  RuntimeSource runtimeSource{};
  // The text a command reads as its standard input ("-" for a file) when it is not the
  // process's own: the MCP server hands a tool's argument over this way.
  std::optional<std::string> standardInput{};

  // Whether the flag (long name without dashes) was given on the command line, even with
  // its zero value.
  bool FlagGiven(const std::string& name) const;
};

struct Command {
  std::string use{};  // name, then argument placeholders: "show <id>"
  std::vector<std::string> aliases{};
  std::string shortHelp{};
  std::string longHelp{};
  // Exactly this many positional arguments; without a rule any number is accepted.
  std::optional<int> exactArgs{};
  // A flag (long name without dashes) that, when given, stands in for the positional
  // arguments: the count rule is then left to the run action.
  std::string argsReplacedBy{};
  // Flags whose bare form ("--branch" without "=value") stands for a value.
  std::map<std::string, std::string> bareValues{};
  std::function<Status(Invocation&)> run{};

  CLI::App* app = nullptr;  // parses this command's flags
  // List flags whose values are split further as comma-separated records, by flag name.
  std::vector<std::pair<std::string, std::vector<std::string>*>> csvLists{};
  std::string Name() const;
};

class Tree {
 public:
  Tree(std::string name, std::string shortHelp, std::string version);

  // Registers a subcommand; flags are then added on the returned command's app.
  Command& Add(Command command);

  // Parses args (without the program name) and runs the selected command.
  // Returns the error to print; help and version output go to out.
  Status Run(const std::vector<std::string>& args, base::Context ctx, std::ostream& out,
             std::ostream& err);

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  CLI::App& root() { return root_; }

  // Handed to every command this tree runs; empty for one-shot command lines.
  RuntimeSource runtimeSource;
  // Given to every command this tree runs as its standard input; see Invocation.
  std::optional<std::string> standardInput;

  // The help page of the root (null) or of one command.
  std::string Help(const Command* command) const;

 private:
  const Command* find(const std::string& word) const;
  Command* findCommand(const std::string& word);
  Status runHelp(const std::vector<std::string>& words, std::ostream& out) const;
  std::optional<Status> answerRootFlags(const std::vector<std::string>& args, size_t& next,
                                        std::ostream& out) const;
  Error unknownCommand(const std::string& word) const;
  std::optional<Status> parseFlags(Command& command, const std::vector<std::string>& words,
                                   std::ostream& out) const;

  std::string name_;
  std::string shortHelp_;
  std::string version_;
  CLI::App root_;
  std::vector<std::unique_ptr<Command>> commands_;
};

// Registers a repeatable list flag: each occurrence is one comma-separated record, so
// "--label a,b --label c" gives three values and "--label '\"a,b\"'" one.
CLI::Option* addListFlag(Command& cmd, const std::string& names, std::vector<std::string>& target,
                         const std::string& help);

// Splits one comma-separated record; double quotes protect commas, "" is a quote.
Result<std::vector<std::string>> splitCSVRecord(std::string_view record);

// The description of a flag for help pages and completion.
struct FlagInfo {
  std::string longName;  // without dashes
  char shortName = 0;
  std::string help;
  bool takesValue = false;
  std::string valueName;  // "string", "int", "strings"
  // Given bare the flag stands for a value of its own, so another value must be attached
  // with "=" ("--branch=main").
  bool valueOptional = false;
};
std::vector<FlagInfo> FlagsOf(const CLI::App& app);
// The flags of one command, with the ones whose bare form stands for a value marked so.
std::vector<FlagInfo> FlagsOf(const Command& command);

}  // namespace quarn::commands
