/*
 * Checks ParseQuery on form-encoded input, on repeated names and on malformed escapes.
 */
#include "devserver/query.hpp"

#include <gtest/gtest.h>

namespace quarn::devserver {
namespace {

TEST(Query, DecodesFormEncodingAndKeepsTheOrderOfRepeatedNames) {
  const Query q = ParseQuery("filter=done+%3D+false&expand=buckets&expand=comments&page=1&flag");
  EXPECT_EQ(q.find("filter")->second, "done = false");
  const auto [first, last] = q.equal_range("expand");
  std::vector<std::string> expand;
  for (auto it = first; it != last; ++it) expand.push_back(it->second);
  EXPECT_EQ(expand, (std::vector<std::string>{"buckets", "comments"}));
  EXPECT_EQ(q.find("flag")->second, "");
  // filter, page, flag and two entries for expand.
  EXPECT_EQ(q.size(), 5u);
}

TEST(Query, LeavesBrokenEscapesAsTheyAre) {
  // The first value ends right after "%", the second has no hex digits and the third only one;
  // "&&" adds no entry.
  const Query q = ParseQuery("a=100%&b=%zz&c=%4&&=x");
  EXPECT_EQ(q.find("a")->second, "100%");
  EXPECT_EQ(q.find("b")->second, "%zz");
  EXPECT_EQ(q.find("c")->second, "%4");
  EXPECT_EQ(q.find("")->second, "x");
}

}  // namespace
}  // namespace quarn::devserver
