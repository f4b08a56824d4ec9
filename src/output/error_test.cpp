#include "output/error.hpp"

#include <gtest/gtest.h>

namespace quarn::output {
namespace {

const Sentinel kMarker{"marker"};

TEST(ErrorTest, WrappedSentinelIsRecognisedThroughCodedAndPlainLayers) {
  Error inner(kMarker);
  Error coded = Wrap(Code::NotConfigured, inner, "no config: {}", inner);
  Error outer = Wrapf(coded, "loading");
  EXPECT_TRUE(outer.Is(kMarker));
  EXPECT_EQ(outer.message(), "loading: no config: marker");
  EXPECT_FALSE(Error("marker").Is(kMarker)) << "identity, not text, makes a sentinel";
}

TEST(ErrorTest, AsErrorPrefersTheOutermostCodedErrorAndDropsWrapperText) {
  Error coded = New(Code::AuthError, "x");
  Error outer = Wrapf(Wrapf(coded, "middle"), "outer");
  Error shown = AsError(outer);
  EXPECT_EQ(shown.code(), Code::AuthError);
  EXPECT_EQ(shown.message(), "x");

  Error nested = Wrap(Code::Conflict, New(Code::NotFound, "inner"), "outer coded");
  EXPECT_EQ(AsError(nested).code(), Code::Conflict);
}

TEST(ErrorTest, PlainErrorsBecomeUnknownKeepingTheirText) {
  Error shown = AsError(Error("boom"));
  EXPECT_EQ(shown.code(), Code::Unknown);
  EXPECT_EQ(shown.message(), "boom");
  ASSERT_NE(shown.cause(), nullptr);
  EXPECT_EQ(shown.cause()->message(), "boom");
}

TEST(ErrorTest, WrapDoesNotAddTheCauseText) {
  Error e = Wrap(Code::Unknown, Error("cause"), "set initial bucket");
  EXPECT_EQ(e.message(), "set initial bucket");
  EXPECT_EQ(e.cause()->message(), "cause");
}

}  // namespace
}  // namespace quarn::output
