/*
 * Checks how typed text becomes an ordered list of base URLs, and which texts are refused. Most
 * cases call serverCandidates directly and compare the whole list, since DiscoverServer stops at
 * the first candidate that answers and the order therefore decides which server is used. The
 * DiscoverServer cases use input that fails before a candidate exists, so no server is needed.
 */
#include "client/discover.hpp"

#include <gtest/gtest.h>

#include "base/url.hpp"

namespace quarn::client {
namespace {

using Strings = std::vector<std::string>;

// With neither scheme nor port, a local host gives four candidates: both ports over HTTP, then
// both over HTTPS. The local host check is case-sensitive, so "LOCALHOST" gets HTTPS only.
TEST(ServerCandidatesTest, OrderOfSchemesHostsAndPaths) {
  struct Case {
    std::string input;
    Strings want;
  } cases[] = {
      {"kolvano.example", {"https://kolvano.example", "https://kolvano.example:3456"}},
      {"kolvano.example:8080", {"https://kolvano.example:8080"}},
      {"http://kolvano.example",
       {"http://kolvano.example", "http://kolvano.example:3456", "https://kolvano.example",
        "https://kolvano.example:3456"}},
      {"https://kolvano.example", {"https://kolvano.example", "https://kolvano.example:3456"}},
      {"https://kolvano.example/kolvano/api/v2/",
       {"https://kolvano.example/kolvano", "https://kolvano.example:3456/kolvano"}},
      {"https://kolvano.example/api/v1//",
       {"https://kolvano.example", "https://kolvano.example:3456"}},
      {"https://kolvano.example/app/tasks/12?x=1#f",
       {"https://kolvano.example/app/tasks/12", "https://kolvano.example:3456/app/tasks/12"}},
      {"https://user:pw@kolvano.example",
       {"https://kolvano.example", "https://kolvano.example:3456"}},
      {"localhost",
       {"http://localhost", "http://localhost:3456", "https://localhost",
        "https://localhost:3456"}},
      {"127.0.0.1",
       {"http://127.0.0.1", "http://127.0.0.1:3456", "https://127.0.0.1",
        "https://127.0.0.1:3456"}},
      {"127.0.0.1:3456", {"http://127.0.0.1:3456", "https://127.0.0.1:3456"}},
      {"[::1]:8080", {"http://[::1]:8080", "https://[::1]:8080"}},
      {"[::1]", {"http://[::1]", "http://[::1]:3456", "https://[::1]", "https://[::1]:3456"}},
      {"LOCALHOST", {"https://LOCALHOST", "https://LOCALHOST:3456"}},
      // A typed https never falls back to plain HTTP, even for a local host.
      {"https://localhost", {"https://localhost", "https://localhost:3456"}},
  };
  for (const auto& c : cases) {
    auto got = serverCandidates(c.input);
    ASSERT_TRUE(got) << c.input << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ServerCandidatesTest, TextWithoutHostFails) {
  for (std::string input : {"https://:8080", "http://?x", "bad host name", "h:99999"}) {
    EXPECT_FALSE(serverCandidates(input)) << input;
  }
  // The parser's message arrives unchanged; DiscoverServer is what adds the typed text to it.
  EXPECT_EQ(serverCandidates("https://:8080").error().message(), "missing host");
}

TEST(ServerCandidatesTest, TextWithANulIsNotReadAsTheURLBeforeIt) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL. A plain literal would end there and pass as a
  // valid local URL.
  auto got = serverCandidates("http://127.0.0.1\0.evil.example"s);
  ASSERT_FALSE(got) << got->front();
  EXPECT_EQ(got.error().message(), "invalid control character in URL");
  // A match on the leading part alone would give such a host the plain HTTP candidates.
  EXPECT_FALSE(base::IsLoopback("127.0.0.1\0.evil.example"s));
}

// Decoding turns "%2500" into "%00". The remaining percent sign is what gets it refused, as a
// second decoding would make it a NUL.
TEST(ServerCandidatesTest, AnEscapedPercentInTheHostIsRefused) {
  auto got = serverCandidates("kolvano%2500.example");
  ASSERT_FALSE(got) << got->front();
  EXPECT_EQ(got.error().message(), "bad hostname");
}

TEST(DiscoverServerTest, UnusableInputFailsBeforeAnyRequest) {
  auto ctx = base::Context::Background();
  auto empty = DiscoverServer(ctx, "  \t ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code(), Code::ValidationError);
  EXPECT_EQ(empty.error().message(), "server URL is required");

  // The quoted text in the message is the trimmed one, without the outer spaces.
  auto bad = DiscoverServer(ctx, " https://:8080 ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), Code::ValidationError);
  EXPECT_EQ(bad.error().message(), "can't parse server URL \"https://:8080\": missing host");
  // A parse failure keeps the parser's error as its cause.
  ASSERT_NE(bad.error().cause(), nullptr);
}

}  // namespace
}  // namespace quarn::client
