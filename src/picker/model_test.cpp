/*
 * Drives Model through Update as the picker does, and checks the outcome, the cursor and offset,
 * or the whole text from View. PlainStyles keeps the expected screens free of markup, and
 * bracketStyles marks dimmed text with braces and matches with angle brackets. The tests cover
 * picking and canceling, filtering the tree, scrolling, and titles with multi-byte or control
 * characters. Projects are kept in a local or fixture vector, because the model holds pointers to
 * them.
 */
#include "picker/model.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.hpp"
#include "picker/test_support.hpp"

namespace quarn::picker {
namespace {

using testing::project;

const std::string kMark = "\u276F ";

// Repeats the footer text from View by hand, so a change there has to be made here as well. The
// total includes the create row.
std::string footer(int pos, int total) {
  return fmt::format("{}/{}  \u2191\u2193 move  \u23CE pick  esc cancel\n", pos, total);
}

// Styles that show what is styled without escape sequences.
Styles bracketStyles() { return Styles{.dimStyle = {"{", "}"}, .matchStyle = {"<", ">"}}; }

// Types the text one character at a time, as a terminal delivers it.
void type(Model& m, std::string_view text) {
  // Each character is a separate Update, so the rows are rebuilt and the cursor reset after every
  // one, not just at the end.
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    base::DecodeRune(text, i);
    m.Update(Key::Text(std::string(text.substr(start, i - start))));
  }
}

void press(Model& m, const Key& key, int times = 1) {
  for (int i = 0; i < times; ++i) m.Update(key);
}

// The list has n + 1 rows once the model adds the create row.
std::vector<client::Project> numbered(int n) {
  std::vector<client::Project> ps;
  for (int i = 1; i <= n; ++i) ps.push_back(project(i, fmt::format("Project {:02}", i), 0, i));
  return ps;
}

TEST(Model, EmptyListOffersOnlyTheCreateRow) {
  Model m({}, PlainStyles());
  EXPECT_EQ(m.View(), "> \n" + kMark + "Create a new project\n" + footer(1, 1));
  EXPECT_TRUE(m.Update(Key::Enter()));
  EXPECT_TRUE(m.createNew());
  EXPECT_EQ(m.result(), nullptr);
  EXPECT_FALSE(m.canceled());
}

// Two columns for the mark or its blank come first, then two more per level, so API at depth 1
// starts after four spaces.
TEST(Model, DrawsTheTreeIndentedWithIDsAndIdentifiers) {
  std::vector<client::Project> ps = {project(1, "Backend", 0, 1, "BE"),
                                     project(2, "API", 1, 1, "API"), project(3, "Docs", 0, 2)};
  Model m(ps, PlainStyles());
  EXPECT_EQ(m.View(), "> \n" + kMark + "Backend  #1 BE\n" +  //
                          "    API  #2 API\n" +              //
                          "  Docs  #3\n" +                   //
                          "  Create a new project\n" + footer(1, 4));

  Model styled(ps, bracketStyles());
  EXPECT_EQ(styled.View(), "> \n" + kMark + "Backend{  #1 BE}\n" +  //
                               "    API{  #2 API}\n" +              //
                               "  Docs{  #3}\n" +                   //
                               "  Create a new project\n" + footer(1, 4));
}

// Uses the model's default styles. Only the matched "b" and the suffix are wrapped in escape
// sequences; the "a" stays bare.
TEST(Model, AnsiStylesAreFaintAndBoldBrightBlue) {
  std::vector<client::Project> ps = {project(7, "ab")};
  Model m(ps);
  type(m, "b");
  EXPECT_EQ(m.View(), "> b\n" + kMark + "a\x1b[1;94mb\x1b[0m\x1b[2m  #7\x1b[0m\n" +
                          "  Create a new project\n" + footer(1, 2));
}

TEST(Model, EnterOnAProjectPicksIt) {
  std::vector<client::Project> ps = {project(1, "One"), project(2, "Two", 0, 1)};
  Model m(ps, PlainStyles());
  EXPECT_FALSE(m.Update(Key::Down()));
  EXPECT_TRUE(m.Update(Key::Enter()));
  // Compares addresses: the result points at the caller's own project, not at a copy.
  EXPECT_EQ(m.result(), &ps[1]);
  EXPECT_FALSE(m.createNew());
  EXPECT_FALSE(m.canceled());
}

TEST(Model, EscAndCtrlCCancel) {
  for (const Key& key : {Key::Esc(), Key::CtrlC()}) {
    // A new model for each key, since canceled stays set once a key has set it.
    std::vector<client::Project> ps = {project(1, "One")};
    Model m(ps, PlainStyles());
    EXPECT_TRUE(m.Update(key)) << key.Name();
    EXPECT_TRUE(m.canceled()) << key.Name();
    EXPECT_EQ(m.result(), nullptr);
  }
}

TEST(Model, KeysWithoutTextChangeNothing) {
  std::vector<client::Project> ps = {project(1, "One"), project(2, "Two", 0, 1)};
  Model m(ps, PlainStyles());
  // Moves off the first row so that an unwanted recompute, which puts the cursor back at the top,
  // would change the view.
  m.Update(Key::Down());
  std::string before = m.View();
  EXPECT_FALSE(m.Update(Key::Other()));
  EXPECT_FALSE(m.Update(Key::Text("")));
  EXPECT_EQ(m.View(), before);
}

// Root > Mid > Needle, and an unrelated project: a query that only the grandchild matches.
class GrandchildMatch : public ::testing::Test {
 protected:
  std::vector<client::Project> ps = {project(1, "Root"), project(2, "Mid", 1),
                                     project(3, "Needle", 2), project(4, "Other", 0, 1)};
};

TEST_F(GrandchildMatch, ShowsDimmedAncestorsAndStartsOnTheMatch) {
  Model m(ps, bracketStyles());
  type(m, "ndl");
  // "ndl" takes N, d and l at positions 0, 3 and 4 of "Needle". The ancestors are kept without
  // being matches, "Other" is gone, and the cursor is on row 3 of 4.
  EXPECT_EQ(m.View(),
            "> ndl\n"
            "  {Root  #1}\n"
            "    {Mid  #2}\n" +
                kMark + "    <N>ee<d><l>e{  #3}\n" +  //
                "  Create a new project\n" + footer(3, 4));
}

TEST_F(GrandchildMatch, UpSkipsDimmedRowsAndStaysWithNothingAbove) {
  Model m(ps, PlainStyles());
  type(m, "needle");
  // Rows 0 and 1 are the dimmed Root and Mid, so Up finds nothing to select and leaves the cursor
  // on row 2.
  ASSERT_EQ(m.cursor(), 2);
  EXPECT_FALSE(m.Update(Key::Up()));
  EXPECT_EQ(m.cursor(), 2);
  m.Update(Key::Down());
  EXPECT_EQ(m.cursor(), 3);
  EXPECT_TRUE(m.rows()[3].isCreate());
}

TEST(Model, DownSkipsDimmedAncestorsBetweenMatches) {
  std::vector<client::Project> ps = {project(1, "Alpha Match", 0, 1), project(2, "Group", 0, 2),
                                     project(3, "Beta Match", 2)};
  Model m(ps, PlainStyles());
  type(m, "match");
  ASSERT_EQ(m.rows().size(), 4u);
  // "Group" does not match and is kept only for its child, so both moves have to step over row 1.
  ASSERT_TRUE(m.rows()[1].dimmed);
  EXPECT_EQ(m.cursor(), 0);
  m.Update(Key::Down());
  EXPECT_EQ(m.cursor(), 2);
  m.Update(Key::Up());
  EXPECT_EQ(m.cursor(), 0);
}

TEST(Model, QueryMatchingNothingLeavesOnlyTheCreateRow) {
  std::vector<client::Project> ps = {project(1, "Backend"), project(2, "Frontend", 1)};
  Model m(ps, PlainStyles());
  // "Backend" would have to be kept if its child matched, but "Frontend" has no z either, so both
  // go.
  type(m, "zzz");
  EXPECT_EQ(m.View(), "> zzz\n" + kMark + "Create a new project\n" + footer(1, 1));
  EXPECT_TRUE(m.Update(Key::Enter()));
  EXPECT_TRUE(m.createNew());
}

TEST(Model, MatchingParentKeepsChildrenThatMatchToo) {
  std::vector<client::Project> ps = {project(1, "Web"), project(2, "Web Admin", 1),
                                     project(3, "Mobile", 1)};
  Model m(ps, PlainStyles());
  type(m, "web");
  // Web, Web Admin and the create row. "Mobile" is left out although its parent matches, since a
  // child has to match for itself.
  ASSERT_EQ(m.rows().size(), 3u);
  EXPECT_FALSE(m.rows()[0].dimmed);
  EXPECT_EQ(m.rows()[1].project, &ps[1]);
  EXPECT_EQ(m.rows()[1].depth, 1);
}

TEST(Model, TypingAfterMovingStartsAgainAtTheTop) {
  auto ps = numbered(30);
  Model m(ps, PlainStyles());
  press(m, Key::Down(), 15);
  ASSERT_EQ(m.cursor(), 15);
  // Row 15 is the last of 12 drawn rows, so the first is 15 - 11 = 4.
  ASSERT_EQ(m.offset(), 4);
  // "p" matches all 30 titles, so row 15 still exists and the cursor returns to 0 because the
  // query changed, not because the list got shorter.
  type(m, "p");
  EXPECT_EQ(m.cursor(), 0);
  EXPECT_EQ(m.offset(), 0);
}

TEST(Model, BackspaceOnEmptyQueryChangesNothing) {
  auto ps = numbered(3);
  Model m(ps, PlainStyles());
  // As the cursor is not at the top, a rebuild of the rows would show up as a move back to 0.
  m.Update(Key::Down());
  std::string before = m.View();
  EXPECT_FALSE(m.Update(Key::Backspace()));
  EXPECT_EQ(m.View(), before);
  EXPECT_EQ(m.cursor(), 1);
}

TEST(Model, BackspaceRemovesOneWholeCharacterAndWidensTheList) {
  std::vector<client::Project> ps = {project(1, "Caf\xC3\xA9"), project(2, "Cab", 0, 1)};
  Model m(ps, PlainStyles());
  type(m, "c\xC3\xA9");
  // "Café" and the create row; "Cab" has no é.
  ASSERT_EQ(m.rows().size(), 2u);
  // Both bytes of é must go in one press. A leftover \xC3 would make the query differ from "c".
  m.Update(Key::Backspace());
  EXPECT_EQ(m.query(), "c");
  EXPECT_EQ(m.rows().size(), 3u);
  m.Update(Key::Backspace());
  EXPECT_EQ(m.query(), "");
}

TEST(Model, HighlightsWholeMultiByteCharacters) {
  // "Café Ünïcode": the matched é and Ü are styled as whole code points.
  std::vector<client::Project> ps = {project(1,
                                             "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
                                             "code")};
  // The literal above is split before "code" because "c" is a hex digit and would be read as part
  // of the \xAF escape.
  Model m(ps, bracketStyles());
  type(m, "\xC3\xA9\xC3\xBC");  // "éü": the ü matches Ü regardless of case
  // C, a, f, é, space, Ü: the matches are code points 3 and 5, though their first bytes are 3 and
  // 6.
  ASSERT_EQ(m.rows()[0].matches, (std::vector<int>{3, 5}));
  EXPECT_EQ(m.View(), "> \xC3\xA9\xC3\xBC\n" + kMark +
                          "Caf<\xC3\xA9> <\xC3\x9C>n\xC3\xAF"
                          "code{  #1}\n" +
                          "  Create a new project\n" + footer(1, 2));
}

TEST(Model, ScrollsToKeepTheCursorInView) {
  auto ps = numbered(30);
  Model m(ps, PlainStyles());
  // Eleven presses reach row 11, the last one that fits in 12 rows at offset 0; the next press
  // scrolls by one.
  press(m, Key::Down(), 11);
  EXPECT_EQ(m.offset(), 0);
  m.Update(Key::Down());
  EXPECT_EQ(m.offset(), 1);
  std::string view = m.View();
  auto lines = base::Split(view, '\n');
  ASSERT_EQ(lines.size(), 15u);  // query, 12 rows, footer, and the empty rest after the last \n
  // At offset 1 the window holds rows 1 to 12, which are projects 02 to 13, with the cursor on the
  // last line.
  EXPECT_EQ(lines[1], "  Project 02  #2");
  EXPECT_EQ(lines[12], kMark + "Project 13  #13");
  EXPECT_EQ(lines[13] + "\n", footer(13, 31));
  // Going up, the offset stays at 1 until the cursor passes above it, at row 0.
  press(m, Key::Up(), 12);
  EXPECT_EQ(m.cursor(), 0);
  EXPECT_EQ(m.offset(), 0);
}

TEST(Model, DoesNotWrapAroundAtEitherEnd) {
  auto ps = numbered(3);
  Model m(ps, PlainStyles());
  m.Update(Key::Up());
  EXPECT_EQ(m.cursor(), 0);
  // Ten presses are more than the three moves there are, so the extra ones must leave the cursor
  // on the create row.
  press(m, Key::Down(), 10);
  EXPECT_EQ(m.cursor(), 3);
  EXPECT_TRUE(m.rows()[3].isCreate());
}

// Titles come from the server: they must not reach the terminal as commands or line breaks.
TEST(Model, ShowsControlCharactersInTitlesAsReplacements) {
  std::vector<client::Project> ps = {project(1,
                                             "Evil\x1b[2J\nName\xC2\x9B"
                                             "x\xFF",
                                             0, 0, "ID\r")};
  Model m(ps, PlainStyles());
  // The ESC byte, the line feed, the two-byte C1 control and the invalid \xFF each become one
  // U+FFFD. The "[2J" that followed ESC stays as plain text, and the identifier's carriage return
  // is replaced as well.
  EXPECT_EQ(m.View(), "> \n" + kMark + "Evil\uFFFD[2J\uFFFDName\uFFFDx\uFFFD  #1 ID\uFFFD\n" +
                          "  Create a new project\n" + footer(1, 2));
  Model matched(ps, bracketStyles());
  type(matched, "nx");
  // Counted in the original title, ESC is position 4, the line feed 8, N 9, the C1 control 13 and
  // x 14. As each is replaced one for one, the highlights still fall on N and x.
  EXPECT_EQ(matched.rows()[0].matches, (std::vector<int>{9, 14}));
  EXPECT_NE(matched.View().find("\uFFFD<N>ame\uFFFD<x>\uFFFD{  #1 ID\uFFFD}"), std::string::npos);
}

}  // namespace
}  // namespace quarn::picker
