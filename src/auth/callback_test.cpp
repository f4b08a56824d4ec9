/*
 * Checks both ends of the sign-in's URL handling without a server or socket: decoding a redirect,
 * strictly when the user pasted it and leniently when the browser delivered it, judging the
 * decoded result, and building the authorize URL. The strict parser reports its failure inside the
 * result, which the judging step then turns into an error, so several cases chain the two.
 */
#include "auth/callback.hpp"

#include <gtest/gtest.h>

#include "auth/oauth.hpp"

namespace quarn::auth {
namespace {

struct PasteCase {
  const char* name;
  const char* pasted;
  const char* code;
  const char* state;
  const char* err;  // empty: none
};

class PastedCallback : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PastedCallback, DecodesTheQueryOfWhatWasPasted) {
  const PasteCase& c = GetParam();
  const CallbackResult r = parsePastedCallback(c.pasted);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.state, c.state);
  // The std::string makes this compare the text rather than the pointer. The message streamed
  // below is evaluated only when the expectation fails, which is when r.err holds something to
  // dereference.
  if (std::string(c.err).empty()) {
    EXPECT_FALSE(r.err) << r.err->message();
  } else {
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message(), c.err);
  }
}

// A raw plus decodes to a blank while %2B decodes to a plus, hence "a+b" gives "a b" and "s%2Bt"
// gives "s+t". One undecodable pair voids the whole paste: in BadEscape the state stays empty
// although "state=s" is well formed.
INSTANTIATE_TEST_SUITE_P(
    Texts, PastedCallback,
    ::testing::Values(
        PasteCase{"FullURL", "http://127.0.0.1:38211/callback?code=c0de&state=s%2Bt", "c0de", "s+t",
                  ""},
        PasteCase{"BareQueryWithBlanks", "  \tcode=a+b&state=xyz \r\n", "a b", "xyz", ""},
        PasteCase{"OnlyTheQueryCounts", "https://elsewhere.example:1/other?state=s&code=k", "k",
                  "s", ""},
        PasteCase{"FirstValueWins", "?code=one&code=two&state=s", "one", "s", ""},
        PasteCase{"ErrorWithDescription",
                  "http://127.0.0.1:1/callback?error=access_denied&error_description=the+user+"
                  "said+no&state=s",
                  "", "s", "authorization failed: the user said no"},
        PasteCase{"ErrorWithoutDescription", "error=access_denied&error_description=", "", "",
                  "authorization failed: access_denied"},
        PasteCase{"BadEscape", "http://127.0.0.1:1/callback?code=%zz&state=s", "", "",
                  "parse redirect URL: invalid URL escape \"%zz\""},
        PasteCase{"TruncatedEscape", "code=ab%2", "", "",
                  "parse redirect URL: invalid URL escape \"%2\""},
        PasteCase{"Semicolon", "code=a;state=b", "", "",
                  "parse redirect URL: invalid semicolon separator in query"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckCallback, PassesACodeAndRefusesWhatCannotBeExchanged) {
  auto ok = checkCallback(CallbackResult{.code = "c", .state = "s"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->code, "c");

  auto noCode = checkCallback(CallbackResult{.state = "s"});
  ASSERT_FALSE(noCode);
  EXPECT_EQ(noCode.error().code(), output::Code::AuthError);
  EXPECT_EQ(noCode.error().message(), "no `code` returned from OAuth callback");

  // An error parameter outweighs a code that came with it, so "code=c" does not rescue this
  // callback.
  auto refused = checkCallback(parsePastedCallback("code=c&error=denied"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), output::Code::AuthError);
  EXPECT_EQ(refused.error().message(), "authorization failed: denied");
  ASSERT_NE(refused.error().cause(), nullptr);

  auto undecodable = checkCallback(parsePastedCallback("code=%"));
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().code(), output::Code::AuthError);
  EXPECT_EQ(undecodable.error().message(), "parse redirect URL: invalid URL escape \"%\"");
}

// The browser's redirect is read leniently: a faulty pair is dropped and the rest still count.
TEST(FormQueryLenient, KeepsThePairsThatDecode) {
  // Split at each ampersand, "code=%zz", "state=s;x" and "x=%4" are dropped for a bad escape, a
  // semicolon and a cut-off escape, and the empty piece is skipped. A name without "=" is kept
  // with an empty value.
  EXPECT_EQ(parseFormQueryLenient("code=%zz&state=s;x&&code=k+1&state=%2F&flag&x=%4"),
            (FormValues{{"code", "k 1"}, {"state", "/"}, {"flag", ""}}));
  EXPECT_TRUE(parseFormQueryLenient("").empty());
}

// The base's two trailing slashes must both go, or the path would start with extra ones. The state
// "st ate/+" shows the encoding: blank to plus, slash to %2F, plus to %2B.
TEST(AuthorizeURL, ListsTheSixParametersInOrderFormEncoded) {
  const PKCEPair pkce{.Verifier = "v", .Challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"};
  EXPECT_EQ(buildAuthorizeURL("https://kolvano.example/base//", "http://127.0.0.1:40123/callback",
                              pkce, "st ate/+"),
            "https://kolvano.example/base/oauth/authorize?client_id=quarn-cli"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A40123%2Fcallback"
            "&response_type=code&state=st+ate%2F%2B");
}

}  // namespace
}  // namespace quarn::auth
