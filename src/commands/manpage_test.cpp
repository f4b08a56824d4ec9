#include "commands/manpage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "commands/root.hpp"

namespace quarn::commands {
namespace {

bool haveGroff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

struct Rendered {
  int status = -1;
  std::string text;      // the page as plain text
  std::string warnings;  // everything groff said on standard error
};

// Formats the page as man(1) would for a UTF-8 terminal, with every warning enabled, and
// returns plain text (no bold or underline) with minus signs written as ASCII hyphens.
Rendered render(const std::string& page) {
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "/quarn.1";
  const std::string err = dir + "/groff.err";
  std::ofstream(src) << page;
  const std::string cmd = "groff -man -Tutf8 -ww -P-cbou " + src + " 2>" + err;
  Rendered r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.text.append(buf, n);
  r.status = pclose(p);
  std::ifstream in(err);
  r.warnings.assign(std::istreambuf_iterator<char>(in), {});
  for (size_t i; (i = r.text.find("\u2212")) != std::string::npos;) r.text.replace(i, 3, "-");
  return r;
}

// Filled prose breaks lines wherever it likes: compare it with runs of white space as one.
std::string squeezed(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const bool space = ch == ' ' || ch == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : ch;
  }
  return out;
}

// Given the program's own tree, we should document every command, alias and flag it parses.
TEST(ManPageTest, ListsEveryCommandAliasAndFlagOfTheTree) {
  auto tree = Root("v2.8.0");
  const std::string page = ManPage(*tree);
  ASSERT_FALSE(tree->commands().empty());
  for (const auto& c : tree->commands()) {
    EXPECT_NE(page.find(".SS \"quarn " + RoffEscape(c->use) + "\""), std::string::npos) << c->use;
    for (const auto& alias : c->aliases) {
      EXPECT_NE(page.find("\\fB" + RoffEscape(alias) + "\\fR"), std::string::npos) << alias;
    }
    for (const auto& f : FlagsOf(*c->app)) {
      EXPECT_NE(page.find("\\fB\\-\\-" + RoffEscape(f.longName) + "\\fR"), std::string::npos)
          << c->Name() << " --" << f.longName;
      EXPECT_NE(page.find(RoffEscape(f.help)), std::string::npos) << f.help;
      if (f.shortName) {
        EXPECT_NE(page.find(fmt::format("\\fB\\-{}\\fR, \\fB\\-\\-{}", f.shortName,
                                        RoffEscape(f.longName))),
                  std::string::npos)
            << c->Name() << " -" << f.shortName;
      }
    }
  }
  EXPECT_NE(page.find(".TH QUARN 1 \"\" \"quarn v2.8.0\""), std::string::npos);
}

// Given the real page, groff should format it without a single warning, and the reader
// should see the help texts as the program prints them.
TEST(ManPageTest, RealPageRendersWithoutWarnings) {
  if (!haveGroff()) GTEST_SKIP() << "groff is not installed (scripts/setup installs groff-base)";
  auto tree = Root("v2.8.0");
  Rendered r = render(ManPage(*tree));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.warnings, "");
  EXPECT_NE(r.text.find("quarn - a pellets-shaped CLI for Kolvano"), std::string::npos);
  EXPECT_NE(r.text.find("Filters can be combined; they're AND-ed together:"), std::string::npos);
  // The flag table of list's help keeps its columns.
  EXPECT_NE(r.text.find("--ready          ready to start: in Todo, not done, and no incomplete"),
            std::string::npos);
  EXPECT_NE(
      r.text.find("quarn api POST /tasks/123/comments --data '{\"comment\":\"<p>note</p>\"}'"),
      std::string::npos);
  EXPECT_NE(squeezed(r.text).find("If no .quarn.yml is found upward from the current directory, "
                                  "prime exits silently with status 0 \u2014 that makes the hook "
                                  "safe to install globally."),
            std::string::npos);
}

// Given help texts full of characters that mean something to roff, we should still show them
// to the reader exactly as written.
TEST(ManPageTest, HelpTextsSurviveRoffMarkup) {
  if (!haveGroff()) GTEST_SKIP() << "groff is not installed (scripts/setup installs groff-base)";
  Tree tree("demo", "demo \u2014 a test program", "v0");
  Command& cmd = tree.Add({.use = "go <where>",
                           .aliases = {"g"},
                           .shortHelp = "Go somewhere",
                           .longHelp = ".quarn.yml begins this line\n"
                                       "'single' and `back` quotes, a back\\slash, \"double\"\n"
                                       "\n"
                                       "  laid   out    columns\n"
                                       "  .dot and 'quote' starting laid-out lines\n"
                                       "accents \u00e9\u00e8 and an em \u2014 dash"});
  std::string value;
  cmd.app->add_option("-w,--where-to", value, "where to go (\\fB is not markup)");
  Rendered r = render(ManPage(tree));
  EXPECT_EQ(r.warnings, "");
  EXPECT_NE(squeezed(r.text).find(".quarn.yml begins this line 'single' and `back` quotes, a "
                                  "back\\slash, \"double\""),
            std::string::npos)
      << r.text;
  for (const char* shown : {"  laid   out    columns", "  .dot and 'quote' starting laid-out lines",
                            "accents \u00e9\u00e8 and an em \u2014 dash", "-w, --where-to string",
                            "where to go (\\fB is not markup)", "Alias: g", "demo - a test program",
                            "demo go <where>"}) {
    EXPECT_NE(r.text.find(shown), std::string::npos) << shown << "\n---\n" << r.text;
  }
}

// Given flags of each kind, the reader should see which value each takes and how: a switch
// takes none, and a flag with a value for its bare form takes one only after "=".
TEST(ManPageTest, FlagsShowTheValueTheyTake) {
  if (!haveGroff()) GTEST_SKIP() << "groff is not installed (scripts/setup installs groff-base)";
  Tree tree("demo", "demo \u2014 a test program", "v0");
  Command& cmd = tree.Add({.use = "go", .shortHelp = "Go", .bareValues = {{"near", "__here__"}}});
  std::string near, where;
  int64_t times = 0;
  std::vector<std::string> via;
  bool hurry = false;
  cmd.app->add_option("--near", near, "near a place (omit value for here)");
  cmd.app->add_option("--where", where, "where to go");
  cmd.app->add_option("--times", times, "how often");
  addListFlag(cmd, "--via", via, "stops on the way");
  cmd.app->add_flag("--hurry-up", hurry, "go fast");
  Rendered r = render(ManPage(tree));
  for (const char* line :
       {"       --near[=string]\n", "       --where string\n", "       --times int\n",
        "       --via strings\n", "       --hurry-up\n"}) {
    EXPECT_NE(r.text.find(line), std::string::npos) << line << "---\n" << r.text;
  }
}

}  // namespace
}  // namespace quarn::commands
