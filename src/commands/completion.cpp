/*
 * Turns the command tree into a completion script for one of three shells, returned as a single
 * string. The bash and zsh generators first gather one case branch per command, then drop the
 * branches into a fixed script with fmt; the fish generator just appends one "complete" line after
 * another. Names and help texts come from the tree, while "help" and the help and version flags
 * are written in by hand. The completion command picks the generator by its argument and prints
 * the result.
 */
#include "commands/completion.hpp"

#include <fmt/format.h>

#include <ostream>

#include "base/strings.hpp"

namespace quarn::commands {

namespace {

// A flag with long name "status" and short name 's' gives " --status -s -h --help". The leading
// space is harmless, since compgen splits the list at white space.
std::string flagWords(const Command& c) {
  std::string words;
  for (const auto& f : FlagsOf(c)) {
    words += " --" + f.longName;
    if (f.shortName) words += fmt::format(" -{}", f.shortName);
  }
  return words + " -h --help";
}

std::string commandNames(const Tree& tree) {
  std::string names;
  for (const auto& c : tree.commands()) names += c->Name() + " ";
  return names + "help";
}

// Text inside a single-quoted shell word ('it'\''s').
std::string shellSingleQuoted(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    // Nothing can be escaped inside single quotes, so the quote closes the word, adds an escaped
    // quote and opens the word again.
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// A description inside a zsh _arguments or _describe argument, where brackets and colons
// have meanings of their own.
std::string zshDescription(std::string_view s) {
  std::string out;
  for (char ch : s) {
    // "a:b" becomes "a\:b". The line break turns into a space so that a description stays on one
    // line of the script.
    if (ch == '[' || ch == ']' || ch == ':' || ch == '\\') out += '\\';
    if (ch == '\n') ch = ' ';
    out += ch;
  }
  return out;
}

// A single-quoted fish string.
std::string fishQuoted(std::string_view s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

}  // namespace

std::string BashCompletion(const Tree& tree) {
  const std::string& name = tree.name();
  std::string cases;
  for (const auto& c : tree.commands()) {
    std::string pattern = c->Name();
    for (const auto& a : c->aliases) pattern += "|" + a;
    // An alias shares its command's branch, as in "create|c)". The "--" keeps compgen from taking
    // a typed word such as "--he" for an option of its own.
    cases += fmt::format("    {})\n      COMPREPLY=($(compgen -W {} -- \"$cur\"))\n      ;;\n",
                         pattern, shellSingleQuoted(flagWords(*c)));
  }
  // Doubled braces come out of fmt as single ones. The loop stops before the word under the
  // cursor, so a half-typed command is not taken for the command: with "quarn ver" cmd stays empty
  // and "ver" is matched against the command names. "-o default" falls back to file names when
  // nothing matches.
  return fmt::format(
      R"(# bash completion for {0}
_{0}() {{
  local cur cmd i
  cur="${{COMP_WORDS[COMP_CWORD]}}"
  cmd=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${{COMP_WORDS[i]}}" in
      -*) ;;
      *) cmd="${{COMP_WORDS[i]}}"; break ;;
    esac
  done
  case "$cmd" in
    "")
      COMPREPLY=($(compgen -W {1} -- "$cur"))
      ;;
    help)
      COMPREPLY=($(compgen -W {2} -- "$cur"))
      ;;
{3}  esac
}}
complete -o default -F _{0} {0}
)",
      name, shellSingleQuoted(commandNames(tree) + " -h --help -v --version"),
      shellSingleQuoted(commandNames(tree)), cases);
}

std::string ZshCompletion(const Tree& tree) {
  const std::string& name = tree.name();
  std::string described;
  std::string cases;
  for (const auto& c : tree.commands()) {
    std::vector<std::string> names{c->Name()};
    names.insert(names.end(), c->aliases.begin(), c->aliases.end());
    for (const auto& n : names) {
      // The colon after the name stays unescaped because _describe splits there; those in the
      // description are escaped.
      described += "    " + shellSingleQuoted(n + ":" + zshDescription(c->shortHelp)) + "\n";
    }
    std::string specs;
    for (const auto& f : FlagsOf(*c)) {
      std::string desc = "[" + zshDescription(f.help) + "]";
      // An optional value can only be attached ("--branch=main"): "=-" and "::" in zsh.
      std::string value = !f.takesValue     ? ""
                          : f.valueOptional ? "::" + f.valueName + ":"
                                            : ":" + f.valueName + ":";
      std::string equals = !f.takesValue ? "" : f.valueOptional ? "=-" : "=";
      // The leading "*" tells _arguments to offer the flag again after it has been used.
      bool repeatable = f.valueName == "strings";
      std::string star = repeatable ? "*" : "";
      if (f.shortName) {
        specs += "      " +
                 shellSingleQuoted(fmt::format("{}-{}{}{}", star, f.shortName, desc, value)) +
                 " \\\n";
      }
      // A required value gives '--filter=[help]:string:'. Each spec ends in a backslash to
      // continue the _arguments call, which the fixed help and argument specs below complete, so a
      // command without flags still gets a valid call.
      specs +=
          "      " +
          shellSingleQuoted(fmt::format("{}--{}{}{}{}", star, f.longName, equals, desc, value)) +
          " \\\n";
    }
    std::string pattern = base::Join(names, "|");
    cases += fmt::format(
        "    {})\n      _arguments \\\n{}      '(-h --help)'{{-h,--help}}'[help]' \\\n"
        "      '*:argument:_default'\n      ;;\n",
        pattern, specs);
  }
  described += "    'help:Help about any command'\n";
  // Word 2 is the command itself; later words are completed by its branch. The last lines serve
  // two ways of loading: autoloaded from fpath, the file runs as the function body and must
  // complete at once, while a sourced file only registers the function.
  return fmt::format(
      R"(#compdef {0}
# zsh completion for {0}
_{0}() {{
  local -a commands
  commands=(
{1}  )
  if (( CURRENT == 2 )); then
    _describe -t commands 'command' commands
    _arguments '(-v --version)'{{-v,--version}}'[version for {0}]' '(-h --help)'{{-h,--help}}'[help for {0}]'
    return
  fi
  case "$words[2]" in
    help)
      _describe -t commands 'command' commands
      ;;
{2}  esac
}}
if [[ "$funcstack[1]" == "_{0}" ]]; then
  _{0} "$@"
else
  compdef _{0} {0}
fi
)",
      name, described, cases);
}

std::string FishCompletion(const Tree& tree) {
  const std::string& name = tree.name();
  // "-f" turns off file names as candidates for the program.
  std::string out = fmt::format("# fish completion for {0}\ncomplete -c {0} -f\n", name);
  out += fmt::format("complete -c {0} -n __fish_use_subcommand -s v -l version -d {1}\n", name,
                     fishQuoted("version for " + name));
  for (const auto& c : tree.commands()) {
    out += fmt::format("complete -c {} -n __fish_use_subcommand -a {} -d {}\n", name, c->Name(),
                       fishQuoted(c->shortHelp));
  }
  out += fmt::format("complete -c {} -n __fish_use_subcommand -a help -d {}\n", name,
                     fishQuoted("Help about any command"));
  out += fmt::format("complete -c {} -n '__fish_seen_subcommand_from help' -a {}\n", name,
                     shellSingleQuoted(commandNames(tree)));
  for (const auto& c : tree.commands()) {
    // The condition lists the name and its aliases, so flags are offered after either form.
    std::string seen = c->Name();
    for (const auto& a : c->aliases) seen += " " + a;
    for (const auto& f : FlagsOf(*c)) {
      out += fmt::format("complete -c {} -n {} -l {}", name,
                         shellSingleQuoted("__fish_seen_subcommand_from " + seen), f.longName);
      if (f.shortName) out += fmt::format(" -s {}", f.shortName);
      // fish has no optional values: such a flag completes as a switch, and a value can
      // still be attached with "=".
      if (f.takesValue && !f.valueOptional) out += " -r";
      out += " -d " + fishQuoted(f.help) + "\n";
    }
  }
  return out;
}

void addCompletionCmd(Tree& tree) {
  Command& cmd = tree.Add({
      .use = "completion <bash|zsh|fish>",
      .shortHelp = "Generate the autocompletion script for the specified shell",
      .longHelp = "Generate the autocompletion script for quarn for the specified shell.\n\n"
                  "  bash:  source <(quarn completion bash)\n"
                  "  zsh:   quarn completion zsh > \"${fpath[1]}/_quarn\"\n"
                  "  fish:  quarn completion fish | source",
      .exactArgs = 1,
  });
  // The tree is captured by reference and read when the command runs, so commands added after this
  // one appear too; the tree must outlive the handler. exactArgs is what makes args[0] present.
  cmd.run = [&tree](Invocation& inv) -> Status {
    const std::string& shell = inv.args[0];
    if (shell == "bash") {
      inv.out << BashCompletion(tree);
    } else if (shell == "zsh") {
      inv.out << ZshCompletion(tree);
    } else if (shell == "fish") {
      inv.out << FishCompletion(tree);
    } else {
      return Fail(output::New(Code::ValidationError,
                              "unsupported shell {} (expected bash, zsh or fish)",
                              base::Quote(shell)));
    }
    return {};
  };
}

}  // namespace quarn::commands
