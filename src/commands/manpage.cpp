#include "commands/manpage.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/strings.hpp"

namespace quarn::commands {

namespace {

// A whole help text as roff body lines. Lines that begin with a blank are laid out by hand
// in the help texts (flag tables, numbered steps, examples), so they keep their layout in
// no-fill mode; the other lines are prose and are filled; an empty line starts a paragraph.
std::string helpBody(std::string_view text) {
  std::string out;
  bool noFill = false;
  for (const auto& line : base::Split(text, '\n')) {
    if (line.empty()) {
      if (noFill) out += ".fi\n";
      noFill = false;
      out += ".PP\n";
      continue;
    }
    const bool laidOut = line.front() == ' ';
    if (laidOut && !noFill) out += ".nf\n";
    if (!laidOut && noFill) out += ".fi\n";
    noFill = laidOut;
    out += RoffEscape(line) + "\n";
  }
  if (noFill) out += ".fi\n";
  return out;
}

// A macro argument in double quotes; roff has no escape for a quote inside one but \(dq.
std::string macroArg(std::string_view text) {
  std::string escaped = RoffEscape(text);
  std::string out = "\"";
  for (char ch : escaped) {
    if (ch == '"') {
      out += "\\(dq";
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A flag with a value for its bare form takes another value only attached with "=", so the
// page shows that value as optional: --branch[=string].
std::string flagTag(const FlagInfo& f) {
  std::string tag;
  if (f.shortName) tag += fmt::format("\\fB\\-{}\\fR, ", RoffEscape(std::string(1, f.shortName)));
  tag += "\\fB\\-\\-" + RoffEscape(f.longName) + "\\fR";
  if (f.takesValue) {
    const std::string value = "\\fI" + RoffEscape(f.valueName) + "\\fR";
    tag += f.valueOptional ? "[=" + value + "]" : " " + value;
  }
  return tag;
}

std::string flagItem(const FlagInfo& f) {
  return ".TP\n" + flagTag(f) + "\n" + RoffEscape(f.help) + "\n";
}

// The root's short help, the first line of its help page. It reads "quarn — a pellets-shaped
// CLI for Kolvano", naming the program itself; the NAME section wants only what follows the
// dash.
std::string whatItIs(const Tree& tree) {
  const std::string page = tree.Help(nullptr);
  const std::string shortHelp = page.substr(0, page.find('\n'));
  const std::string lead = tree.name() + " \u2014 ";
  if (base::HasPrefix(shortHelp, lead)) return shortHelp.substr(lead.size());
  return shortHelp;
}

std::string commandSection(const Tree& tree, const Command& c) {
  std::string out = ".SS " + macroArg(tree.name() + " " + c.use) + "\n";
  if (!c.aliases.empty()) {
    std::vector<std::string> names;
    for (const auto& a : c.aliases) names.push_back("\\fB" + RoffEscape(a) + "\\fR");
    out += (c.aliases.size() == 1 ? "Alias: " : "Aliases: ") + base::Join(names, ", ") + "\n.PP\n";
  }
  out += helpBody(c.longHelp.empty() ? c.shortHelp : c.longHelp);
  for (const auto& f : FlagsOf(c)) out += flagItem(f);
  return out;
}

// The sections that describe the program as a whole rather than one command.
constexpr const char* kDescription = R"(.SH DESCRIPTION
.B quarn
makes one project on a Kolvano task server the issue tracker of one git repository, for
coding agents and the people who work with them.
The repository is tied to the project, to one Kanban view of it and to a bot user by the
file
.IR .quarn.yml ,
written by
.BR "quarn init" .
All work after onboarding is done as the bot, with the bot's own API token.
.PP
The task commands
.RB ( list ,
.BR show ,
.BR create ,
.BR update ,
.BR claim )
print exactly one compact JSON value on standard output: a task, or an array of tasks.
.B api
prints the server's answer verbatim,
.B prime
prints Markdown.
Questions, progress lines and errors go to standard error.
Task references are written as
.IR PROJ\-12 ,
.I #12
or
.IR 12 ,
all naming the task's number within the project.
)";

constexpr const char* kTrailer = R"(.SH EXIT STATUS
0 on success.
1 on any failure; standard error then carries one line of JSON,
.BR {"code":"...","error":"..."} ,
and standard output stays empty.
The code is one of:
.TP
.B AUTH_ERROR
no token for the bot, a token the server refuses (401, 403), or a server that is not trusted.
.TP
.B NOT_FOUND
the task, project or view does not exist (404).
.TP
.B CONFLICT
the change collides with the current state (409), a newer task under
.BR \-\-if\-unchanged\-since ,
or an existing
.I .quarn.yml
that was not to be overwritten.
.TP
.B RATE_LIMITED
the server asks to slow down (429); the message ends with the delay it asked for.
.TP
.B VALIDATION_ERROR
malformed input: a task reference, a status name, a flag combination, a server URL or a
.I .quarn.yml
that cannot be parsed, or another 4xx answer.
.TP
.B NOT_CONFIGURED
no
.I .quarn.yml
in the working directory or any parent.
.TP
.B BOT_USERS_UNAVAILABLE
the server has no bot users.
.TP
.B UNKNOWN
anything else: 5xx answers, network failures, local file errors.
.SH ENVIRONMENT
.TP
.B QUARN_TOKEN
the bot's API token, used when the keyring holds none for the configured server and bot.
.TP
.B QUARN_SERVER
a server URL whose origin is trusted for this process only, without asking.
.TP
.B HOME
where the credentials and trust files live.
.SH FILES
.TP
.I .quarn.yml
in the repository's top directory: server, project, view, bucket ids and bot user.
Holds no secret.
.TP
.I ~/.config/quarn/credentials.yml
the bot's token when no keyring is available; mode 0600, with the lock file
.IR credentials.yml.lock .
.TP
.I ~/.config/quarn/trusted.json
the server origins this user has agreed to send credentials to.
.TP
.I .claude/settings.json
.TQ
.I .opencode/plugin/quarn\-prime.ts
agent hooks written by
.B quarn init
that run
.BR "quarn prime" .
.SH SEE ALSO
.BR git (1)
)";

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (size_t i = 0; i < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x80) {
      out += fmt::format("\\[u{:04X}]", static_cast<uint32_t>(base::DecodeRune(text, i)));
      continue;
    }
    switch (ch) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      // Plain quotes, so that commands copied from the page work in a shell.
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        out += static_cast<char>(ch);
    }
    ++i;
  }
  return out;
}

std::string ManPage(const Tree& tree) {
  const std::string name = RoffEscape(tree.name());
  std::string page;
  std::string title = name;
  for (char& ch : title) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  page += fmt::format(".TH {} 1 \"\" {} \"User Commands\"\n", title,
                      macroArg(tree.name() + " " + tree.version()));
  // Commands, flags and paths must not be hyphenated or spread out to justify a line.
  page += ".nh\n.ad l\n";
  page += ".SH NAME\n" + name + " \\- " + RoffEscape(whatItIs(tree)) + "\n";
  page += ".SH SYNOPSIS\n.B " + name + "\n.I command\n.RI [ flags ]\n.br\n.B " + name +
          "\n.RB [ \\-h | \\-\\-help ]\n.RB [ \\-v | \\-\\-version ]\n";
  page += kDescription;
  page += ".SH OPTIONS\n";
  page += flagItem({"help", 'h', "help for " + tree.name(), false, ""});
  page += flagItem({"version", 'v', "version for " + tree.name(), false, ""});
  page += ".PP\nEvery command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR for its own help.\n";
  page += ".SH COMMANDS\n";
  for (const auto& c : tree.commands()) page += commandSection(tree, *c);
  page += ".SS " + macroArg(tree.name() + " help [command]") + "\nHelp about any command\n";
  page += kTrailer;
  return page;
}

}  // namespace quarn::commands
