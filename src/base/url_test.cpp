/*
 * Pins the exact limits of IsLoopback with a table of hosts.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::base {
namespace {

TEST(IsLoopback, OnlyThisMachinesNamesAndAddresses) {
  // The refused entries show that names are case-sensitive, brackets must be removed beforehand,
  // and neither the short form "127.1" nor an address with a zone counts.
  struct Case {
    std::string host;
    bool want;
  } cases[] = {
      {"localhost", true},  {"127.0.0.1", true},        {"127.255.3.4", true},
      {"::1", true},        {"::ffff:127.0.0.1", true}, {"0:0:0:0:0:0:0:1", true},
      {"LOCALHOST", false}, {"my.localhost", false},    {"localhost.", false},
      {"128.0.0.1", false}, {"10.0.0.1", false},        {"::ffff:10.0.0.1", false},
      {"::2", false},       {"[::1]", false},           {"127.1", false},
      {"", false},          {"::1%lo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopback(c.host), c.want) << c.host;
}

}  // namespace
}  // namespace quarn::base
