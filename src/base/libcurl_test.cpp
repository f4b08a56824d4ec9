#include "base/libcurl.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/strings.hpp"

namespace quarn::base {
namespace {

template <typename Arg>
constexpr bool multiOptionTakes = requires(const LibCurl& lib, CURLM* multi, Arg value) {
  SetMultiOption<CURLMOPT_MAX_HOST_CONNECTIONS>(lib, multi, value);
};

// libcurl reads option arguments through variable arguments; SetOption lets only the type
// libcurl reads through, so these would have been read as something else.
TEST(SetOption, OnlyTheTypeLibcurlReadsIsAccepted) {
  static_assert(CurlOptionTakes<CURLOPT_TIMEOUT_MS, long>());
  static_assert(!CurlOptionTakes<CURLOPT_TIMEOUT_MS, int>());
  static_assert(!CurlOptionTakes<CURLOPT_SSL_VERIFYPEER, bool>());
  static_assert(CurlOptionTakes<CURLOPT_URL, const char*>());
  static_assert(!CurlOptionTakes<CURLOPT_URL, std::string>());
  static_assert(!CurlOptionTakes<CURLOPT_URL, long>());
  static_assert(CurlOptionTakes<CURLOPT_WRITEFUNCTION, curl_write_callback>());
  static_assert(!CurlOptionTakes<CURLOPT_WRITEFUNCTION, curl_xferinfo_callback>());
  static_assert(CurlOptionTakes<CURLOPT_READFUNCTION, curl_read_callback>());
  // A callback option whose type is not declared cannot be set at all.
  static_assert(!CurlOptionTakes<CURLOPT_DEBUGFUNCTION, curl_debug_callback>());
  static_assert(!CurlOptionTakes<CURLOPT_POSTFIELDSIZE_LARGE, int>());
  static_assert(multiOptionTakes<long>);
  static_assert(!multiOptionTakes<int>);
}

TEST(SetOption, ARefusedOptionIsNamedWithLibcurlsReason) {
  auto lib = LoadLibCurl();
  ASSERT_TRUE(lib) << lib.error().message();
  CURL* easy = (*lib)->curl_easy_init();
  ASSERT_NE(easy, nullptr);
  CURLcode rc = SetOption<CURLOPT_PROTOCOLS_STR>(**lib, easy, "http,no-such-protocol");
  (*lib)->curl_easy_cleanup(easy);
  ASSERT_NE(rc, CURLE_OK);
  std::string why = DescribeOptionFailure(**lib, CURLOPT_PROTOCOLS_STR, rc);
  EXPECT_TRUE(HasPrefix(why, "set libcurl option PROTOCOLS_STR: ")) << why;
  EXPECT_GT(why.size(), std::string("set libcurl option PROTOCOLS_STR: ").size()) << why;
}

}  // namespace
}  // namespace quarn::base
