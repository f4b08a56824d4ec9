/*
 * Checks how a failed answer becomes a coded error and how a Retry-After value becomes a delay.
 * Rows of input and expected result run through mapHTTPError or parseRetryAfter, and messages are
 * compared whole, so their exact wording is pinned along with the code. The date cases pass a
 * fixed now, which keeps their results independent of the real clock.
 */
#include "client/http_error.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quarn::client {
namespace {

using std::chrono::seconds;

TEST(MapHTTPErrorTest, CodeAndMessageFollowStatusAndBody) {
  // The rows fix which text wins: detail before title, title before message. An empty or blank
  // body falls back to the reason phrase, while "{}" is not blank and is quoted itself. Status 499
  // has no reason phrase, so its message ends right after the space.
  struct Case {
    int status;
    std::string body;
    Code code;
    std::string message;
  } cases[] = {
      {404, R"({"message":"  task does not exist \n"})", Code::NotFound,
       "GET /tasks/7: 404 task does not exist"},
      {400, R"({"title":"Bad","detail":"field x is wrong","message":"m"})", Code::ValidationError,
       "GET /tasks/7: 400 field x is wrong"},
      {400, R"({"title":"Bad title","message":"m"})", Code::ValidationError,
       "GET /tasks/7: 400 Bad title"},
      {400, "", Code::ValidationError, "GET /tasks/7: 400 Bad Request"},
      {400, " \n\t ", Code::ValidationError, "GET /tasks/7: 400 Bad Request"},
      {400, "{}", Code::ValidationError, "GET /tasks/7: 400 {}"},
      // A member of the wrong kind does not hide the texts that are there.
      {409, R"({"title":7,"message":"already assigned","code":"E"})", Code::Conflict,
       "GET /tasks/7: 409 already assigned"},
      {401, "", Code::AuthError, "GET /tasks/7: 401 Unauthorized"},
      {403, "nope", Code::AuthError, "GET /tasks/7: 403 nope"},
      {418, "", Code::ValidationError, "GET /tasks/7: 418 I'm a teapot"},
      {429, "", Code::RateLimited, "GET /tasks/7: 429 Too Many Requests"},
      {499, "", Code::ValidationError, "GET /tasks/7: 499 "},
      {500, "<h1>oops</h1>", Code::Unknown, "GET /tasks/7: 500 <h1>oops</h1>"},
      {503, "", Code::Unknown, "GET /tasks/7: 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    auto err = mapHTTPError("GET", "/tasks/7", c.status, c.body, {});
    EXPECT_EQ(err.code(), c.code) << c.status << " " << c.body;
    EXPECT_EQ(err.message(), c.message);
    // The error stands on its own: no underlying error is chained to it.
    EXPECT_EQ(err.cause(), nullptr);
  }
}

TEST(MapHTTPErrorTest, LongMessagesAreCutAt512Bytes) {
  // 6 bytes of tag and 1994 of filler make 2000, so 1488 are dropped. The limit counts the
  // server's text alone, not the "POST /tasks: 502 " before it.
  std::string page = "<html>" + std::string(1994, 'x');
  auto err = mapHTTPError("POST", "/tasks", 502, page, {});
  EXPECT_EQ(err.code(), Code::Unknown);
  EXPECT_EQ(err.message(), "POST /tasks: 502 " + page.substr(0, 512) + "…(truncated)");

  // Exactly at the limit nothing is cut and no mark is added.
  std::string exact(512, 'y');
  EXPECT_EQ(mapHTTPError("GET", "/x", 500, exact, {}).message(), "GET /x: 500 " + exact);
}

TEST(MapHTTPErrorTest, RetryDelayIsAppendedOnlyWhenPositive) {
  EXPECT_EQ(mapHTTPError("GET", "/x", 429, "", seconds(120)).message(),
            "GET /x: 429 Too Many Requests (retry-after 2m0s)");
  EXPECT_EQ(mapHTTPError("GET", "/x", 429, "", seconds(0)).message(),
            "GET /x: 429 Too Many Requests");
}

TEST(ParseRetryAfterTest, SecondsDatesAndGarbage) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const base::Time now = base::Time::FromUnix(784111777);
  // 2147483647 is the largest delay accepted; one second more gives zero instead of being held at
  // the maximum, for numbers and dates alike. The three date spellings are all read: 08:51:37
  // against a now of 08:49:37 gives 120 seconds.
  struct Case {
    std::string value;
    base::Duration want;
  } cases[] = {
      {"120", seconds(120)},
      {"  30 ", seconds(30)},
      {"0", seconds(0)},
      {"2147483647", seconds(2147483647)},
      {"2147483648", seconds(0)},
      {"-5", seconds(0)},
      {"", seconds(0)},
      {"soon", seconds(0)},
      {"1.5", seconds(0)},
      {"Sun, 06 Nov 1994 08:51:37 GMT", seconds(120)},
      {"Sunday, 06-Nov-94 08:50:37 GMT", seconds(60)},
      {"Sun Nov  6 08:50:07 1994", seconds(30)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(0)},
      {"Sat, 05 Nov 1994 08:49:37 GMT", seconds(0)},
      // As far away as the longest number of seconds, and beyond it.
      {"Fri, 24 Nov 2062 12:03:44 GMT", seconds(2147483647)},
      {"Fri, 24 Nov 2062 12:03:45 GMT", seconds(0)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", seconds(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRetryAfter(c.value, now), c.want) << c.value;
}

TEST(ParseRetryAfterTest, ADateLessThanASecondAwayCountsAsOneSecond) {
  // Now is 08:49:36.5, half a second before the date. Rounding down would give zero, which reads
  // the same as no delay at all, so the part of a second counts as a whole one.
  const base::Time now = base::Time::FromUnix(784111776, 500'000'000);
  EXPECT_EQ(parseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", now), seconds(1));
}

}  // namespace
}  // namespace quarn::client
