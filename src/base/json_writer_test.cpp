#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>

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
  AppendJsonString(out, "<p>x</p> & \x01 \t \xE2\x80\xA9 é \xC3");
  EXPECT_EQ(out, "\"\\u003cp\\u003ex\\u003c/p\\u003e \\u0026 \\u0001 \\t \\u2029 é \xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace quarn::base
