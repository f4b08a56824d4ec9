// Taking request heads apart: what the loopback server acts on, and what it refuses.
#include "auth/request_head.hpp"

#include <gtest/gtest.h>

namespace quarn::auth {
namespace {

using namespace std::string_literals;

// One complete head in text and the RequestHead fields expected from it. The name becomes the
// suffix of the generated test's name, so it must be unique within the suite and made of letters,
// digits or underscores.
struct AcceptedCase {
  const char* name;
  std::string text;
  const char* method;
  const char* path;
  const char* query;
  bool close;
  bool body;
};

class AcceptedHead : public ::testing::TestWithParam<AcceptedCase> {};

// The ASSERT has to come first: head may be dereferenced just when it holds a value. The EXPECTs
// after it do not stop the test, so one run shows every field that differs.
TEST_P(AcceptedHead, YieldsWhatTheServerActsOn) {
  const AcceptedCase& c = GetParam();
  auto head = parseRequestHead(c.text);
  ASSERT_TRUE(head) << "refused with " << head.error();
  EXPECT_EQ(head->method, c.method);
  EXPECT_EQ(head->path, c.path);
  EXPECT_EQ(head->query, c.query);
  EXPECT_EQ(head->close, c.close);
  EXPECT_EQ(head->body, c.body);
}

// Pairs of rows pin the finer rules. BrowserRedirect keeps %2B in the query as sent, while
// EscapedPath decodes %63 to "c" and %3F to "?" in the path. The target is split at its first
// literal "?" before decoding, so "/%63allback%3F?q" gives path "/callback?" and query "q". A
// length of "000" is zero and announces no body, whereas Transfer-Encoding sets body even on a
// GET. Header names, the "Close" option and the scheme "HTTPS" match in any case, and an absolute
// target without a path yields "/".
INSTANTIATE_TEST_SUITE_P(
    Heads, AcceptedHead,
    ::testing::Values(
        AcceptedCase{"BrowserRedirect",
                     "GET /callback?code=a%2Bb&state=s HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"
                     "Cookie: k=v\r\n\r\n",
                     "GET", "/callback", "code=a%2Bb&state=s", false, false},
        AcceptedCase{"BareLineFeeds", "GET /x HTTP/1.1\nHost: h\n\n", "GET", "/x", "", false,
                     false},
        AcceptedCase{"EscapedPath", "GET /%63allback%3F?q HTTP/1.1\r\n\r\n", "GET", "/callback?",
                     "q", false, false},
        AcceptedCase{"AbsoluteTarget", "GET http://127.0.0.1:9/callback?code=c HTTP/1.1\r\n\r\n",
                     "GET", "/callback", "code=c", false, false},
        AcceptedCase{"AbsoluteTargetWithoutPath", "GET HTTPS://host?x=1 HTTP/1.1\r\n\r\n", "GET",
                     "/", "x=1", false, false},
        AcceptedCase{"OldVersionCloses", "GET / HTTP/1.0\r\n\r\n", "GET", "/", "", true, false},
        AcceptedCase{"ConnectionCloseAmongOptions",
                     "GET / HTTP/1.1\r\nConnection: keep-alive, \tClose \r\n\r\n", "GET", "/", "",
                     true, false},
        AcceptedCase{"ZeroLength", "POST /callback HTTP/1.1\r\ncontent-length: 000\r\n\r\n", "POST",
                     "/callback", "", false, false},
        AcceptedCase{"Length", "POST /callback HTTP/1.1\r\nContent-Length: 12\r\n\r\n", "POST",
                     "/callback", "", false, true},
        AcceptedCase{"Chunked", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "GET", "/",
                     "", false, true},
        AcceptedCase{"TabsEmptyValuesAndHighBytes",
                     "GET / HTTP/1.1\r\nX-Empty:\r\nX-Tab:\ta\tb\r\nX-Name: J\xc3\xbcrgen\r\n\r\n",
                     "GET", "/", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A head that must be refused and the status expected for it. The text is a std::string because
// NulInValue holds a zero byte: its literal carries the s suffix, and through a const char* the
// text would end at that byte.
struct RefusedCase {
  const char* name;
  std::string text;
  int status;
};

class RefusedHead : public ::testing::TestWithParam<RefusedCase> {};

// error() may be read just when head holds no value, so the ASSERT guards it. If a head is wrongly
// accepted, the message shows the method and path that were read from it.
TEST_P(RefusedHead, IsAnsweredWithTheStatus) {
  auto head = parseRequestHead(GetParam().text);
  ASSERT_FALSE(head) << head->method << " " << head->path;
  EXPECT_EQ(head.error(), GetParam().status);
}

// A well-formed version with another major number (2.0, 0.9) gives 505, while a misshapen one
// ("HTTP/1", "http/1.1") gives 400. The literal in ControlByteInTarget is split after \x01 because
// a hex escape takes every hex digit that follows, and "bac" would join it. Unfinished lacks the
// closing empty line and TextAfterTheEnd goes on past it, so the text must be exactly one head.
// ListOfLengths is refused although both of its numbers agree.
INSTANTIATE_TEST_SUITE_P(
    Heads, RefusedHead,
    ::testing::Values(
        RefusedCase{"NoVersion", "GET /callback\r\n\r\n", 400},
        RefusedCase{"DoubleSpace", "GET  /callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"TrailingWords", "GET /callback HTTP/1.1 please\r\n\r\n", 400},
        RefusedCase{"EmptyMethod", " /callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"MethodWithSeparator", "GE(T /callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"RelativeTarget", "GET callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"OtherScheme", "GET ftp://host/callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"AbsoluteTargetWithoutHost", "GET http:///callback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"BadEscapeInPath", "GET /call%zzback HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"TruncatedEscapeInPath", "GET /callback%2 HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"ControlByteInTarget",
                    "GET /call\x01"
                    "back HTTP/1.1\r\n\r\n",
                    400},
        RefusedCase{"HighByteInTarget", "GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"LowerCaseVersion", "GET / http/1.1\r\n\r\n", 400},
        RefusedCase{"ShortVersion", "GET / HTTP/1\r\n\r\n", 400},
        RefusedCase{"VersionTwo", "GET / HTTP/2.0\r\n\r\n", 505},
        RefusedCase{"VersionZero", "GET / HTTP/0.9\r\n\r\n", 505},
        RefusedCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        RefusedCase{"SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        RefusedCase{"FoldedLine", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        RefusedCase{"EmptyName", "GET / HTTP/1.1\r\n: v\r\n\r\n", 400},
        RefusedCase{"NulInValue", "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, 400},
        RefusedCase{"BareCarriageReturn", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        RefusedCase{"CarriageReturnInRequestLine", "GET /\r HTTP/1.1\r\n\r\n", 400},
        RefusedCase{"LengthNotANumber", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
        RefusedCase{"NegativeLength", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        RefusedCase{"EmptyLength", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        RefusedCase{"ListOfLengths", "POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
        RefusedCase{"Unfinished", "GET / HTTP/1.1\r\nHost: h\r\n", 400},
        RefusedCase{"TextAfterTheEnd", "GET / HTTP/1.1\r\n\r\nGET", 400},
        RefusedCase{"Nothing", "", 400}, RefusedCase{"OnlyAnEmptyLine", "\r\n", 400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::auth
