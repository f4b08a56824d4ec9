/*
 * Checks decodeKey on raw terminal bytes, with one table row per input. Each row runs as its own
 * test, which compares the number of bytes consumed and then the key's name. Inputs that break off
 * early appear with final false, where decoding waits, and some again with final true, where the
 * bytes are used up. A last test decodes a whole stream by erasing the consumed bytes after each
 * key.
 */
#include "picker/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::picker {
namespace {

struct KeyCase {
  const char* name;
  std::string input;
  bool final;
  // Left empty in the cases where consumed is 0, since no key is compared then.
  std::string key;  // Key::Name() of the decoded key
  size_t consumed;
};

class DecodeKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKey, DecodesTheFirstKey) {
  const KeyCase& c = GetParam();
  Decoded d = decodeKey(c.input, c.final);
  EXPECT_EQ(d.consumed, c.consumed);
  if (c.consumed != 0) {
    EXPECT_EQ(d.key.Name(), c.key);
  }
}

// The name field becomes part of the gtest name, so it must be unique and hold only letters,
// digits and underscores. In CtrlUpIsNotUp the 'A' sits at index 5 instead of 2, so the key is
// other and 6 bytes are consumed. BrokenCharacterDropped splits its literal because a hex escape
// would take the "a" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeKey,
    ::testing::Values(
        KeyCase{"UpCsi", "\x1b[A", false, "up", 3}, KeyCase{"UpSs3", "\x1bOA", false, "up", 3},
        KeyCase{"DownCsi", "\x1b[B", false, "down", 3},
        KeyCase{"DownSs3", "\x1bOB", false, "down", 3},
        KeyCase{"UpLeavesTheRest", "\x1b[Ax", false, "up", 3},
        KeyCase{"CarriageReturnIsEnter", "\r", false, "enter", 1},
        KeyCase{"LineFeedIsEnter", "\n", false, "enter", 1},
        KeyCase{"Delete", "\x7f", false, "backspace", 1},
        KeyCase{"ControlH", "\b", false, "backspace", 1},
        KeyCase{"CtrlC", "\x03", false, "ctrl+c", 1}, KeyCase{"Letter", "ab", false, "a", 1},
        KeyCase{"Space", " ", false, " ", 1},
        KeyCase{"TwoByteCharacter", "\xC3\xA9", false, "\xC3\xA9", 2},
        KeyCase{"ThreeByteCharacter", "\xE6\x97\xA5", false, "\xE6\x97\xA5", 3},
        KeyCase{"FourByteCharacter", "\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80", 4},
        KeyCase{"UnfinishedCharacterWaits", "\xE6\x97", false, "", 0},
        KeyCase{"UnfinishedCharacterDroppedAtTheEnd", "\xE6\x97", true, "other", 2},
        KeyCase{"BrokenCharacterDropped",
                "\xE6"
                "a",
                false, "other", 1},
        KeyCase{"StrayContinuationByte", "\x80", false, "other", 1},
        KeyCase{"InvalidLeadByte", "\xFF", false, "other", 1},
        KeyCase{"Surrogate", "\xED\xA0\x80", false, "other", 3},
        KeyCase{"C1Control", "\xC2\x9B", false, "other", 2},
        KeyCase{"Tab", "\t", false, "other", 1}, KeyCase{"CtrlA", "\x01", false, "other", 1},
        KeyCase{"LoneEscWaits", "\x1b", false, "", 0},
        KeyCase{"LoneEscAtTheEndIsEsc", "\x1b", true, "esc", 1},
        KeyCase{"EscBeforeEscIsEsc", "\x1b\x1b[A", false, "esc", 1},
        KeyCase{"EscBeforeEnterIsEsc", "\x1b\r", false, "esc", 1},
        KeyCase{"UnfinishedCsiWaits", "\x1b[1;", false, "", 0},
        KeyCase{"UnfinishedCsiDroppedAtTheEnd", "\x1b[1;", true, "other", 4},
        KeyCase{"UnfinishedSs3Waits", "\x1bO", false, "", 0},
        KeyCase{"Right", "\x1b[C", false, "other", 3},
        KeyCase{"CtrlUpIsNotUp", "\x1b[1;5A", false, "other", 6},
        KeyCase{"PageUp", "\x1b[5~", false, "other", 4},
        KeyCase{"FunctionKeySs3", "\x1bOP", false, "other", 3},
        KeyCase{"AltLetter", "\x1bx", false, "other", 2},
        KeyCase{"AltUnfinishedCharacterWaits", "\x1b\xC3", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeKey, SplitsAStreamIntoKeys) {
  std::string input = "ab\x1b[B\xC3\xA9\x7f\r";
  std::vector<std::string> names;
  while (!input.empty()) {
    Decoded d = decodeKey(input, true);
    // Erasing 0 bytes would decode the same input forever, so the test has to stop here.
    ASSERT_GT(d.consumed, 0u);
    names.push_back(d.key.Name());
    input.erase(0, d.consumed);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "down", "\xC3\xA9", "backspace", "enter"}));
}

}  // namespace
}  // namespace quarn::picker
