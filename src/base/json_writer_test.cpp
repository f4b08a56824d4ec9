/*
 * Pins the exact text that JsonWriter and its two append helpers produce, so a change in number
 * format or escaping fails here. The first test drives one writer through nested calls and reads
 * str() at the end. The others append to an empty string and compare all of it, quotes included.
 */
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace quarn::base {
namespace {

TEST(JsonWriterTest, NestsCompactlyWithCommas) {
  JsonWriter w;
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(1);
  w.Bool(false);
  w.Null();
  w.BeginObject();
  w.EndObject();
  w.EndArray();
  w.Key("b");
  w.String("x");
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"a":[1,false,null,{}],"b":"x"})");
}

TEST(JsonWriterTest, NumbersAreShortestRoundTripInGoNotation) {
  // 1e20/1e21 and 1e-6/1e-7 straddle the switches to exponent form.
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {65536, "65536"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {123456.789, "123456.789"},
      {1.5e-10, "1.5e-10"},
  };
  for (const auto& [v, want] : cases) {
    std::string out;
    AppendJsonDouble(out, v);
    EXPECT_EQ(out, want) << v;
  }
}

TEST(JsonWriterTest, StringsEscapeHtmlSeparatorsAndControls) {
  std::string out;
  // The final \xC3 is a lead byte without its continuation, so U+FFFD (EF BF BD) replaces it,
  // while the complete é stays raw.
  AppendJsonString(out, "<p>x</p> & \x01 \t \xE2\x80\xA9 é \xC3");
  EXPECT_EQ(out, "\"\\u003cp\\u003ex\\u003c/p\\u003e \\u0026 \\u0001 \\t \\u2029 é \xEF\xBF\xBD\"");
}

// U+00A0 comes right after the C1 range and must stay raw. The literals are split because a hex
// escape would otherwise swallow digits that follow it.
TEST(JsonWriterTest, DeleteAndC1ControlsAreEscapedSoNoTerminalActsOnThem) {
  // U+009B is the one-byte CSI and U+009D the OSC introducer of an xterm.
  const std::pair<std::string, std::string> cases[] = {
      {"\x7f", "\"\\u007f\""},
      {"\xC2\x80", "\"\\u0080\""},
      {"a\xC2\x9B"
       "31mb",
       "\"a\\u009b31mb\""},
      {"\xC2\x9D"
       "0;t\xC2\x9C",
       "\"\\u009d0;t\\u009c\""},
      {"\xC2\x9F\xC2\xA0", "\"\\u009f\xC2\xA0\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    AppendJsonString(out, in);
    EXPECT_EQ(out, want) << in;
    // Any JSON reader gives back the text that was written.
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), in);
  }
}

}  // namespace
}  // namespace quarn::base
