/*
 * Pins the query encoding byte for byte, and which task list options turn into parameters at all.
 */
#include "client/query.hpp"

#include <gtest/gtest.h>

#include "client/client.hpp"

namespace quarn::client {
namespace {

TEST(QueryTest, EscapesAsAFormDoes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"done = false", "done+%3D+false"},
      {"a&b=c?d/e+f", "a%26b%3Dc%3Fd%2Fe%2Bf"},
      {"quarn:branch:feat/x", "quarn%3Abranch%3Afeat%2Fx"},
      {"é", "%C3%A9"},
      {std::string("\0\x7f", 2), "%00%7F"},
      {"", ""},
  };
  // Escaping works on bytes, not characters: the two UTF-8 bytes of "é" become two %XX groups, and
  // a zero byte does not end the text.
  for (const auto& c : cases) EXPECT_EQ(QueryEscape(c.in), c.want) << c.in;
}

TEST(QueryTest, KeysAreSortedAndValuesOfOneKeyKeepTheirOrder) {
  // Keys are given out of order on purpose; "z" before "a" shows that values are not sorted.
  Query q{{"per_page", {"50"}}, {"page", {"2"}}, {"filter", {"a b"}}, {"expand", {"z", "a"}}};
  EXPECT_EQ(EncodeQuery(q), "expand=z&expand=a&filter=a+b&page=2&per_page=50");
  EXPECT_EQ(EncodeQuery(Query{}), "");
  // A key without values disappears, while an empty value still yields "k=".
  EXPECT_EQ(EncodeQuery(Query{{"empty", {}}, {"k", {""}}}), "k=");
}

TEST(TaskListOptionsTest, OnlySetOptionsBecomeParameters) {
  // Null options are accepted and mean the same as options with nothing set.
  EXPECT_TRUE(values(nullptr).empty());
  TaskListOptions none;
  EXPECT_TRUE(values(&none).empty());
  // Zero and negative page numbers count as unset, so neither reaches the query until both are
  // made positive below.
  TaskListOptions opts{.Filter = "done = false", .Page = 0, .PerPage = -1, .Expand = {"buckets"}};
  EXPECT_EQ(EncodeQuery(values(&opts)), "expand=buckets&filter=done+%3D+false");
  opts.Page = 3;
  opts.PerPage = 10;
  EXPECT_EQ(EncodeQuery(values(&opts)), "expand=buckets&filter=done+%3D+false&page=3&per_page=10");
}

}  // namespace
}  // namespace quarn::client
