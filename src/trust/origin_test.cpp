#include "trust/origin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::trust {
namespace {

struct OriginCase {
  std::string raw;
  std::string want;  // the origin, or the error's message when failing
  bool ok = true;
};

class OriginTable : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OriginTable, NormalisesOrRefuses) {
  const auto& c = GetParam();
  auto origin = Origin(c.raw);
  if (c.ok) {
    ASSERT_TRUE(origin) << c.raw << ": " << origin.error().message();
    EXPECT_EQ(*origin, c.want) << c.raw;
  } else {
    ASSERT_FALSE(origin) << c.raw << " gave " << *origin;
    EXPECT_EQ(origin.error().message(), c.want) << c.raw;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginTable,
    ::testing::Values(
        OriginCase{"https://127.0.0.1", "https://127.0.0.1:443"},
        OriginCase{"HTTPS://127.0.0.1:443/some/path?x=1", "https://127.0.0.1:443"},
        OriginCase{"http://127.0.0.1:3456", "http://127.0.0.1:3456"},
        OriginCase{"http://127.0.0.1:80", "http://127.0.0.1:80"},
        OriginCase{"http://[::1]", "http://[::1]:80"},
        OriginCase{"https://[2001:DB8::1]:8443/x", "https://[2001:db8::1]:8443"},
        OriginCase{"  https://Kolvano.Example.COM/#frag \n", "https://kolvano.example.com:443"},
        OriginCase{"https://xn--bcher-kva.example", "https://xn--bcher-kva.example:443"},
        OriginCase{"https://user@kv.example", "server URL must not contain user info", false},
        OriginCase{"https://user:pw@kv.example", "server URL must not contain user info", false},
        OriginCase{"https://:pw@kv.example", "server URL must not contain user info", false},
        OriginCase{"https://@kv.example", "server URL must not contain user info", false},
        OriginCase{"ftp://kv.example", "unsupported scheme \"ftp\"", false},
        OriginCase{"FTP://kv.example", "unsupported scheme \"FTP\"", false},
        OriginCase{"kv.example", "unsupported scheme \"\"", false},
        OriginCase{"localhost:3456", "unsupported scheme \"localhost\"", false},
        OriginCase{"", "unsupported scheme \"\"", false},
        OriginCase{"https://", "missing host", false},
        OriginCase{"http:///path", "missing host", false},
        OriginCase{"http:/kv.example", "missing host", false},
        OriginCase{"https://bücher.Example",
                   "host \"bücher.example\" contains non-ASCII characters; use its punycode "
                   "(xn--) form",
                   false},
        OriginCase{"https://ÉCOLE.example",
                   "host \"école.example\" contains non-ASCII characters; use its punycode "
                   "(xn--) form",
                   false},
        OriginCase{"https://%C3%A9.example",
                   "host \"é.example\" contains non-ASCII characters; use its punycode (xn--) "
                   "form",
                   false},
        OriginCase{"https://\xff.example",
                   "host \"\\xff.example\" contains non-ASCII characters; use its punycode "
                   "(xn--) form",
                   false},
        // Decoded once by the parser, "%2556" would read as "%56" and then as "V".
        OriginCase{"http://kv%2556.example", "parse \"http://kv%2556.example\": bad hostname",
                   false},
        OriginCase{std::string("https://a\0b.example", 19),
                   "parse \"https://a\\x00b.example\": invalid control character in URL", false}));

TEST(OriginErrors, MalformedPortIsAParseError) {
  auto origin = Origin("https://kv.example:99999");
  ASSERT_FALSE(origin);
  EXPECT_EQ(origin.error().message().rfind("parse \"https://kv.example:99999\": ", 0), 0u)
      << origin.error().message();
}

}  // namespace
}  // namespace quarn::trust
