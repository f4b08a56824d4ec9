/*
 * Checks the Base64 coding, the S256 challenge and the random texts against known answers,
 * expected lengths and the development server's own computation.
 */
#include "auth/pkce.hpp"

#include <gtest/gtest.h>

#include <set>

#include "devserver/pkce.hpp"

namespace quarn::auth {
namespace {

bool base64URLAlphabetOnly(const std::string& s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(PKCE, TheChallengeOfTheRFCExampleVerifier) {
  // A failed load becomes the empty string here, so it shows as a mismatch instead of an access to
  // a missing value.
  EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk").value_or(""),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, AFreshPairHasFullLengthTextsThatTheServerAccepts) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto pair = generatePKCE();
    ASSERT_TRUE(pair) << pair.error().message();
    EXPECT_EQ(pair->Verifier.size(), 86u);
    EXPECT_EQ(pair->Challenge.size(), 43u);
    EXPECT_TRUE(base64URLAlphabetOnly(pair->Verifier)) << pair->Verifier;
    EXPECT_TRUE(base64URLAlphabetOnly(pair->Challenge)) << pair->Challenge;
    // The development server computes the challenge on its own.
    EXPECT_EQ(pair->Challenge, devserver::S256Challenge(pair->Verifier));
    // A set drops duplicates, so three entries at the end mean that no verifier was repeated.
    seen.insert(pair->Verifier);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(PKCE, StatesAre32RandomCharacters) {
  auto a = generateState();
  auto b = generateState();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_TRUE(base64URLAlphabetOnly(*a)) << *a;
  EXPECT_NE(*a, *b);
}

TEST(PKCE, Base64URLLeavesOutPaddingForEveryRemainder) {
  EXPECT_EQ(base64URL(""), "");
  EXPECT_EQ(base64URL("f"), "Zg");
  EXPECT_EQ(base64URL("fo"), "Zm8");
  EXPECT_EQ(base64URL("foo"), "Zm9v");
  // These 24 bits split into 62, 63, 62, 63, the two characters in which this alphabet differs
  // from standard Base64. The bytes are all above 0x7f, so sign extension would show here too.
  EXPECT_EQ(base64URL("\xfb\xff\xbf"), "-_-_");
}

}  // namespace
}  // namespace quarn::auth
