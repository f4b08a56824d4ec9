#include "client/url.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/url.hpp"

namespace quarn::client {
namespace {

using namespace std::string_literals;

TEST(URL, PartsAndOrigins) {
  auto parts = ParseURL("HTTPS://Example.COM:8443/api/../v2");
  ASSERT_TRUE(parts) << parts.error().message();
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "Example.COM");
  EXPECT_EQ(parts->port, "8443");
  EXPECT_EQ(parts->path, "/api/../v2");
  EXPECT_EQ(base::OriginOf("http://Example.com/x"), "http://example.com:80");
}

TEST(URL, ANulIsNeverReadAsTheURLBeforeIt) {
  const std::string text = "http://127.0.0.1\0.evil.example/x"s;
  auto parts = ParseURL(text);
  ASSERT_FALSE(parts);
  EXPECT_EQ(parts.error().message(), "invalid control character in URL");
  EXPECT_EQ(base::OriginOf(text), "");
}

}  // namespace
}  // namespace quarn::client

namespace quarn::client {
namespace {

// Given request paths that could resolve above the API root (dot segments, spelled plainly,
// percent-encoded once or twice, or with backslashes), HasDotSegment should catch each, and
// leave paths whose dots are part of a name alone.
TEST(URL, DotSegmentsAreFoundHoweverTheyAreSpelled) {
  for (std::string_view path :
       {"/../gitlab/api/v4/user", "/tasks/..", "/./x", "/%2e%2e/x", "/.%2E/x", "/%252e%252e/x",
        "/a/..%2fb/x", "/a\\..\\b", "/..?x=1"}) {
    EXPECT_TRUE(HasDotSegment(path)) << path;
  }
  for (std::string_view path :
       {"/tasks/12", "/labels/v1.2", "/a...b", "/.well-known", "/x?next=../y", "/%2e%2e.txt"}) {
    EXPECT_FALSE(HasDotSegment(path)) << path;
  }
}

}  // namespace
}  // namespace quarn::client
