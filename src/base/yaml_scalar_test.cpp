/*
 * Checks yamlScalar from both sides: which texts stay plain, the exact escaped form of those that
 * do not, and whether yaml-cpp reads the result back as the same text.
 */
#include "base/yaml_scalar.hpp"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace quarn::base {
namespace {

TEST(YamlScalar, PlainWhereYamlAllows) {
  // Many of these are near misses of a quoting rule: "a:b" and "a#b" lack the space that would
  // make them special, "-x" has no space after the dash, and "yess" is not a boolean word.
  for (const char* text : {"https://kolvano.example:8443/sub/path", "bot-my-repo", "PROJ", "1m30s",
                           "-30s", "a:b", "a#b", "ünïcode", "日本語", "x-1", "it's", "say \"hi\"",
                           "C:\\path", "-x", "?x", ".", "yess"}) {
    EXPECT_EQ(yamlScalar(text), text);
  }
}

TEST(YamlScalar, QuotedWhereYamlWouldReadSomethingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The raw strings show the output with its quotes. The NUL case needs an explicit length, as a C
  // string would end at that byte, and the last case loses its invalid byte to U+FFFD.
  for (const Case& c : {
           Case{"", R"("")"},
           Case{" lead", R"(" lead")"},
           Case{"trail ", R"("trail ")"},
           Case{"yes", R"("yes")"},
           Case{"No", R"("No")"},
           Case{"TRUE", R"("TRUE")"},
           Case{"null", R"("null")"},
           Case{"~", R"("~")"},
           Case{"123", R"("123")"},
           Case{"-7", R"("-7")"},
           Case{"1e3", R"("1e3")"},
           Case{"0x1F", R"("0x1F")"},
           Case{"1:30", R"("1:30")"},
           Case{".inf", R"(".inf")"},
           Case{"2026-01-02", R"("2026-01-02")"},
           Case{"- item", R"("- item")"},
           Case{"-", R"("-")"},
           Case{"key: value", R"("key: value")"},
           Case{"ends:", R"("ends:")"},
           Case{"a #comment", R"("a #comment")"},
           Case{"#x", R"("#x")"},
           Case{"&anchor", R"("&anchor")"},
           Case{"*alias", R"("*alias")"},
           Case{"'single'", R"("'single'")"},
           Case{"\"double\" \\", R"("\"double\" \\")"},
           Case{"[list]", R"("[list]")"},
           Case{"{map}", R"("{map}")"},
           Case{"@at", R"("@at")"},
           Case{"---", R"("---")"},
           Case{"line\nbreak", R"("line\nbreak")"},
           Case{"tab\there", R"("tab\there")"},
           Case{std::string("nul\0x", 5), R"("nul\0x")"},
           Case{"bell\x07", R"("bell\a")"},
           Case{"del\x7f", R"("del\x7F")"},
           Case{"sep\u2028", R"("sep\L")"},
           Case{"bad\xff", "\"bad\uFFFD\""},
       }) {
    EXPECT_EQ(yamlScalar(c.in), c.out) << c.in;
  }
}

// Whatever the text, the YAML reader gives it back unchanged (invalid UTF-8 aside).
TEST(YamlScalar, ReadsBackAsTheSameText) {
  for (const std::string text :
       {"",      " ",     "yes",  "123",  "a: b",   "x #y",    "\"\\",     "line\nbreak\r\n",
        "tab\t", "~",     "null", "- ",   "? q",    ": c",     "%x",       "`b",
        "|pipe", ">fold", "!tag", "ü: ö", "\u2029", "\x1b[0m", "\xc2\x85", "\ufeffbom",
        "1_000", "0o17",  "+.5",  "-",    "...",    "--- doc"}) {
    // Placed as a mapping value, so a missing quote in text such as "a: b" or "x #y" would change
    // the structure or cut the value.
    std::string doc = "k: " + yamlScalar(text) + "\n";
    YAML::Node node = YAML::Load(doc);
    // An unquoted "~" or empty value would load as null and stop here.
    ASSERT_TRUE(node["k"].IsScalar()) << doc;
    // Scalar() gives the text without its type, so an unquoted 123 would pass too; the quoting of
    // typed values is held by the table in the test before.
    EXPECT_EQ(node["k"].Scalar(), text) << doc;
  }
}

}  // namespace
}  // namespace quarn::base
