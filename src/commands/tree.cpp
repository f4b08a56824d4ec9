#include "commands/tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "base/strings.hpp"

namespace quarn::commands {

namespace {

// Levenshtein distance, for the suggestions after an unknown command.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string flagError(const std::string& arg) {
  if (arg.starts_with("--")) {
    return fmt::format("unknown flag: {}", arg.substr(0, arg.find('=')));
  }
  return fmt::format("unknown shorthand flag: '{}' in {}", arg.size() > 1 ? arg[1] : '-', arg);
}

// Stands in for the empty value of "--flag=" while CLI11 parses, which would otherwise take
// the flag for one given without its value.
constexpr std::string_view kEmptyValue = "\x1fquarn:empty\x1f";

// Gives the flags that were marked empty their empty value.
Status emptyMarkedValues(CLI::App& app) {
  for (CLI::Option* opt : app.get_options()) {
    std::vector<std::string> results = opt->results();
    if (std::find(results.begin(), results.end(), kEmptyValue) == results.end()) continue;
    std::replace(results.begin(), results.end(), std::string(kEmptyValue), std::string());
    opt->clear();
    opt->add_result(std::move(results));
    try {
      opt->run_callback();
    } catch (const CLI::ParseError& e) {
      return Fail(Error(e.what()));
    }
  }
  return {};
}

// Whether the command has a flag of this long name that takes a value.
bool takesValue(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    const auto& names = opt->get_lnames();
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      return opt->get_expected_max() != 0;
    }
  }
  return false;
}

// A bare flag with a bare value becomes "--flag=value", so that a following word stays a
// positional argument ("--branch main" is the current branch plus an ignored "main").
// "--flag=" gives the flag the empty value, as "--flag ''" does; CLI11 would take it for a
// flag without its value. Words from "--" on are left as they are.
std::vector<std::string> attachBareValues(const Command& command, std::vector<std::string> rest) {
  std::vector<std::string> words;
  words.reserve(rest.size());
  for (size_t k = 0; k < rest.size(); ++k) {
    std::string& a = rest[k];
    if (a == "--") {
      words.insert(words.end(),
                   std::make_move_iterator(rest.begin() + static_cast<std::ptrdiff_t>(k)),
                   std::make_move_iterator(rest.end()));
      break;
    }
    if (a.starts_with("--")) {
      if (auto it = command.bareValues.find(a.substr(2)); it != command.bareValues.end()) {
        a += "=" + it->second;
      } else if (a.size() > 3 && a.back() == '=' &&
                 takesValue(*command.app, a.substr(2, a.size() - 3))) {
        a += kEmptyValue;
      }
    }
    words.push_back(std::move(a));
  }
  return words;
}

// Removes "--" and the words after it from words and returns those: they are positional
// whatever they look like, and CLI11 sees only the rest.
std::vector<std::string> takeAfterDashes(std::vector<std::string>& words) {
  std::vector<std::string> afterDashes;
  if (auto dashes = std::find(words.begin(), words.end(), "--"); dashes != words.end()) {
    afterDashes.assign(dashes + 1, words.end());
    words.erase(dashes, words.end());
  }
  return afterDashes;
}

// Splits the values of the command's list flags further as comma-separated records.
Status splitCSVFlags(Command& command) {
  for (auto& [name, values] : command.csvLists) {
    std::vector<std::string> split;
    for (const auto& record : *values) {
      auto fields = splitCSVRecord(record);
      if (!fields) {
        return Fail(Error(fmt::format("invalid argument {} for {} flag: {}", base::Quote(record),
                                      base::Quote("--" + name), fields.error().message())));
      }
      split.insert(split.end(), fields->begin(), fields->end());
    }
    *values = std::move(split);
  }
  return {};
}

// The positional arguments: the words CLI11 left over (with extras allowed it leaves positional
// words and unknown flags in remaining(), and an unknown flag fails here), then the words after
// "--".
Result<std::vector<std::string>> positionalArgs(const CLI::App& app,
                                                const std::vector<std::string>& afterDashes) {
  std::vector<std::string> args;
  for (const auto& extra : app.remaining()) {
    if (extra.starts_with("-") && extra != "-") return Fail(Error(flagError(extra)));
    args.push_back(extra);
  }
  args.insert(args.end(), afterDashes.begin(), afterDashes.end());
  return args;
}

// The command's rule on the number of positional arguments, unless a flag stands in for them.
Status checkArgCount(const Command& command, const Invocation& inv) {
  const bool argsReplaced =
      !command.argsReplacedBy.empty() && inv.FlagGiven(command.argsReplacedBy);
  if (command.exactArgs && !argsReplaced &&
      static_cast<int>(inv.args.size()) != *command.exactArgs) {
    return Fail(
        Error(fmt::format("accepts {} arg(s), received {}", *command.exactArgs, inv.args.size())));
  }
  return {};
}

}  // namespace

std::string Command::Name() const { return use.substr(0, use.find(' ')); }

bool Invocation::FlagGiven(const std::string& name) const {
  if (app == nullptr) return false;
  try {
    return app->get_option("--" + name)->count() > 0;
  } catch (const CLI::Error&) {
    return false;
  }
}

Tree::Tree(std::string name, std::string shortHelp, std::string version)
    : name_(std::move(name)), shortHelp_(std::move(shortHelp)), version_(std::move(version)) {}

Command& Tree::Add(Command command) {
  auto owned = std::make_unique<Command>(std::move(command));
  CLI::App* app = root_.add_subcommand(owned->Name(), owned->shortHelp);
  for (const auto& alias : owned->aliases) app->alias(alias);
  app->allow_extras(true);
  owned->app = app;
  commands_.push_back(std::move(owned));
  return *commands_.back();
}

const Command* Tree::find(const std::string& word) const {
  for (const auto& c : commands_) {
    if (c->Name() == word) return c.get();
    if (std::find(c->aliases.begin(), c->aliases.end(), word) != c->aliases.end()) return c.get();
  }
  return nullptr;
}

Status Tree::runHelp(const std::vector<std::string>& words, std::ostream& out) const {
  if (words.empty()) {
    out << Help(nullptr);
    return {};
  }
  const Command* target = find(words[0]);
  if (target == nullptr) {
    // As other tools do, help for an unknown topic says so and shows the root page.
    out << fmt::format("Unknown help topic {}\n", base::Quote(base::Join(words, " ")))
        << Help(nullptr);
    return {};
  }
  out << Help(target);
  return {};
}

// Answers the root's own flags, which come before the command word: help, version, an unknown
// flag or no command word at all end the run, and the answer is returned. Otherwise `next` is
// the index of the command word.
std::optional<Status> Tree::answerRootFlags(const std::vector<std::string>& args, size_t& next,
                                            std::ostream& out) const {
  size_t i = 0;
  for (; i < args.size() && args[i].starts_with("-") && args[i] != "-"; ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h" || a == "--help") {
      out << Help(nullptr);
      return Status{};
    }
    if (a == "-v" || a == "--version") {
      out << fmt::format("{} version {}\n", name_, version_);
      return Status{};
    }
    return Fail(Error(flagError(a)));
  }
  if (i == args.size()) {
    out << Help(nullptr);
    return Status{};
  }
  next = i;
  return std::nullopt;
}

Command* Tree::findCommand(const std::string& word) {
  const Command* found = find(word);
  auto owned = std::find_if(commands_.begin(), commands_.end(),
                            [&](const auto& c) { return c.get() == found; });
  return owned == commands_.end() ? nullptr : owned->get();
}

// "unknown command", with the commands whose names are close to the word as suggestions.
Error Tree::unknownCommand(const std::string& word) const {
  std::string message =
      fmt::format("unknown command {} for {}", base::Quote(word), base::Quote(name_));
  std::vector<std::string> suggestions;
  for (const auto& c : commands_) {
    std::string name = c->Name();
    if (editDistance(word, name) <= 2 || name.starts_with(word)) suggestions.push_back(name);
  }
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?";
    for (const auto& s : suggestions) message += "\n\t" + s;
    message += "\n";
  }
  return Error(message);
}

// Parses the command's flags with CLI11. A request for help is answered (and returned), as is
// a parse failure; nullopt when the flags parsed.
std::optional<Status> Tree::parseFlags(Command& command, const std::vector<std::string>& words,
                                       std::ostream& out) const {
  CLI::App* app = command.app;
  app->clear();
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << Help(&command);
    return Status{};
  } catch (const CLI::ArgumentMismatch& e) {
    std::string what = e.what();
    return Fail(Error(fmt::format("flag needs an argument: {}", what.substr(0, what.find(':')))));
  } catch (const CLI::ParseError& e) {
    return Fail(Error(e.what()));
  }
  if (auto emptied = emptyMarkedValues(*app); !emptied) return emptied;
  return std::nullopt;
}

Status Tree::Run(const std::vector<std::string>& args, base::Context ctx, std::ostream& out,
                 std::ostream& err) {
  size_t wordAt = 0;
  if (auto answered = answerRootFlags(args, wordAt, out)) return std::move(*answered);
  const std::string& word = args[wordAt];
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(wordAt) + 1, args.end());
  if (word == "help") return runHelp(rest, out);

  Command* command = findCommand(word);
  if (command == nullptr) return Fail(unknownCommand(word));
  rest = attachBareValues(*command, std::move(rest));
  std::vector<std::string> afterDashes = takeAfterDashes(rest);
  if (auto answered = parseFlags(*command, rest, out)) return std::move(*answered);
  if (auto split = splitCSVFlags(*command); !split) return split;

  Invocation inv{ctx, out, err, {}, command->app, runtimeSource, standardInput};
  QUARN_TRY(inv.args, positionalArgs(*command->app, afterDashes));
  if (auto counted = checkArgCount(*command, inv); !counted) return counted;
  if (!command->run) {
    out << Help(command);
    return {};
  }
  return command->run(inv);
}

CLI::Option* addListFlag(Command& cmd, const std::string& names, std::vector<std::string>& target,
                         const std::string& help) {
  CLI::Option* opt = cmd.app->add_option(names, target, help);
  // Each occurrence takes one value, so that "--label a Title" leaves the title positional.
  opt->allow_extra_args(false);
  cmd.csvLists.emplace_back(opt->get_lnames().front(), &target);
  return opt;
}

Result<std::vector<std::string>> splitCSVRecord(std::string_view record) {
  std::vector<std::string> fields;
  std::string field;
  size_t i = 0;
  for (;;) {
    field.clear();
    if (i < record.size() && record[i] == '"') {
      ++i;
      for (;;) {
        if (i >= record.size()) return Fail(Error("extraneous or missing \" in quoted-field"));
        if (record[i] == '"') {
          if (i + 1 < record.size() && record[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += record[i++];
      }
      if (i < record.size() && record[i] != ',') {
        return Fail(Error("extraneous or missing \" in quoted-field"));
      }
    } else {
      while (i < record.size() && record[i] != ',') {
        if (record[i] == '"') return Fail(Error("bare \" in non-quoted-field"));
        field += record[i++];
      }
    }
    fields.push_back(field);
    if (i >= record.size()) return fields;
    ++i;  // the comma
  }
}

std::vector<FlagInfo> FlagsOf(const CLI::App& app) {
  std::vector<FlagInfo> flags;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional() || opt->get_lnames().empty()) continue;
    if (opt->get_lnames().front() == "help") continue;
    FlagInfo f;
    f.longName = opt->get_lnames().front();
    if (!opt->get_snames().empty()) f.shortName = opt->get_snames().front()[0];
    f.help = opt->get_description();
    // CLI11 gives a switch a value type like any option; only the number of values it
    // expects, none, tells it apart.
    f.takesValue = opt->get_expected_max() != 0;
    if (f.takesValue) {
      std::string type = opt->get_type_name();
      if (opt->get_expected_max() > 1) {
        f.valueName = "strings";
      } else if (type == "INT") {
        f.valueName = "int";
      } else {
        f.valueName = "string";
      }
    }
    flags.push_back(std::move(f));
  }
  return flags;
}

std::vector<FlagInfo> FlagsOf(const Command& command) {
  std::vector<FlagInfo> flags = FlagsOf(*command.app);
  for (auto& f : flags) f.valueOptional = f.takesValue && command.bareValues.contains(f.longName);
  return flags;
}

std::string Tree::Help(const Command* command) const {
  std::string page;
  auto flagTable = [](const std::vector<FlagInfo>& flags) {
    std::vector<std::pair<std::string, std::string>> rows;
    size_t width = 0;
    for (const auto& f : flags) {
      std::string left = f.shortName ? fmt::format("-{}, --{}", f.shortName, f.longName)
                                     : fmt::format("    --{}", f.longName);
      if (f.takesValue) {
        left += f.valueOptional ? "[=" + f.valueName + "]" : " " + f.valueName;
      }
      width = std::max(width, left.size());
      rows.emplace_back(std::move(left), f.help);
    }
    std::string text;
    for (const auto& [left, help] : rows) {
      text += fmt::format("  {:<{}}   {}\n", left, width, help);
    }
    return text;
  };

  if (command == nullptr) {
    page += shortHelp_ + "\n\nUsage:\n  " + name_ + " [command]\n\nAvailable Commands:\n";
    size_t width = 4;  // "help"
    for (const auto& c : commands_) width = std::max(width, c->Name().size());
    for (const auto& c : commands_) {
      page += fmt::format("  {:<{}}  {}\n", c->Name(), width, c->shortHelp);
    }
    page += fmt::format("  {:<{}}  {}\n", "help", width, "Help about any command");
    page += "\nFlags:\n";
    page += flagTable({{"help", 'h', "help for " + name_, false, ""},
                       {"version", 'v', "version for " + name_, false, ""}});
    page +=
        fmt::format("\nUse \"{} [command] --help\" for more information about a command.\n", name_);
    return page;
  }

  page += (command->longHelp.empty() ? command->shortHelp : command->longHelp) + "\n\n";
  page += "Usage:\n  " + name_ + " " + command->use;
  auto flags = FlagsOf(*command);
  if (!flags.empty()) page += " [flags]";
  page += "\n";
  if (!command->aliases.empty()) {
    page += "\nAliases:\n  " + command->Name();
    for (const auto& a : command->aliases) page += ", " + a;
    page += "\n";
  }
  flags.push_back({"help", 'h', "help for " + command->Name(), false, ""});
  page += "\nFlags:\n" + flagTable(flags);
  return page;
}

}  // namespace quarn::commands
