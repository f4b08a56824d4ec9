/*
 * Checks the error chain and the QUARN_TRY macros. The ErrorTest cases build chains with New,
 * Wrapf and WrapAs and look at identity, code and text from the outer end. The TryTest cases run
 * the macros inside small helpers, because a macro that returns on failure needs an enclosing
 * function with a Result or Status to return. The helpers make the outcome visible through a
 * counter raised after the macro and through Counted, which records copies.
 */
#include "output/error.hpp"

#include <gtest/gtest.h>

namespace quarn::output {
namespace {

const Sentinel kMarker{"marker"};

TEST(ErrorTest, WrappedSentinelIsRecognisedThroughCodedAndPlainLayers) {
  Error inner(kMarker);
  Error coded = WrapAs(Code::NotConfigured, std::move(inner), "no config: {}", inner);
  // The chain is now plain wrap, coded error, sentinel, so Is has to follow two causes to find the
  // marker.
  Error outer = Wrapf(coded, "loading");
  EXPECT_TRUE(outer.Is(kMarker));
  EXPECT_EQ(outer.message(), "loading: no config: marker");
  EXPECT_FALSE(Error("marker").Is(kMarker)) << "identity, not text, makes a sentinel";
}

TEST(ErrorTest, AsErrorPrefersTheOutermostCodedErrorAndDropsWrapperText) {
  Error coded = New(Code::AuthError, "x");
  Error outer = Wrapf(Wrapf(coded, "middle"), "outer");
  // The full text is "outer: middle: x"; AsError goes past both plain wraps and returns the coded
  // error with its own message.
  Error shown = AsError(outer);
  EXPECT_EQ(shown.code(), Code::AuthError);
  EXPECT_EQ(shown.message(), "x");

  // Two codes in one chain: the search starts outside, so Conflict is met before NotFound.
  Error nested = WrapAs(Code::Conflict, New(Code::NotFound, "inner"), "outer coded");
  EXPECT_EQ(AsError(nested).code(), Code::Conflict);
}

TEST(ErrorTest, PlainErrorsBecomeUnknownKeepingTheirText) {
  Error shown = AsError(Error("boom"));
  EXPECT_EQ(shown.code(), Code::Unknown);
  EXPECT_EQ(shown.message(), "boom");
  // The plain error itself must stay reachable beneath the UNKNOWN one, not just its text.
  ASSERT_NE(shown.cause(), nullptr);
  EXPECT_EQ(shown.cause()->message(), "boom");
}

TEST(ErrorTest, WrapDoesNotAddTheCauseText) {
  Error e = WrapAs(Code::Unknown, Error("cause"), "set initial bucket");
  EXPECT_EQ(e.message(), "set initial bucket");
  EXPECT_EQ(e.cause()->message(), "cause");
}

// The cause is moved in after the message is made, so a message may quote the moved cause.
TEST(ErrorTest, WrapAsFormatsTheCauseBeforeTakingIt) {
  Error cause = New(Code::NotFound, "HTTP 404");
  Error e = WrapAs(Code::Unknown, std::move(cause), "fetch /routes: {}", cause);
  EXPECT_EQ(e.message(), "fetch /routes: HTTP 404");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "HTTP 404");
  EXPECT_EQ(e.cause()->code(), Code::NotFound);
}

// Has answers for the code the envelope prints: a plain wrap keeps the code beneath it, a
// coded wrap replaces it.
TEST(ErrorTest, HasLooksAtTheOutermostCodedError) {
  const Error notFound = New(Code::NotFound, "gone");
  // WrapAs takes its cause as an rvalue, so the rows hand it Error(notFound), a fresh copy, and
  // notFound stays intact for the rows after it.
  const struct {
    Error error;
    Code code;
    bool has;
  } cases[] = {
      {notFound, Code::NotFound, true},
      {notFound, Code::Conflict, false},
      {notFound, Code::None, false},
      {Wrapf(Wrapf(notFound, "inner"), "outer"), Code::NotFound, true},
      {WrapAs(Code::Unknown, Error(notFound), "replaced"), Code::NotFound, false},
      {WrapAs(Code::Unknown, Error(notFound), "replaced"), Code::Unknown, true},
      {Wrapf(WrapAs(Code::Conflict, Error(notFound), "taken"), "ctx"), Code::Conflict, true},
      {Error("plain"), Code::None, true},
      {Error("plain"), Code::Unknown, false},
      {Wrapf(Error(kMarker), "ctx"), Code::None, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.Has(c.code), c.has)
        << c.error.message() << " / " << CodeName(c.code) << " / " << c.has;
  }
}

// A value that counts how often it was copied and moved.
struct Counted {
  // The counters are static because the objects to watch are temporaries inside the macros and
  // helpers, out of a test's reach. They add up across tests until one resets them.
  static inline int copies = 0;
  static inline int moves = 0;
  int value = 0;
  explicit Counted(int v) : value(v) {}
  Counted(const Counted& other) : value(other.value) { ++copies; }
  Counted(Counted&& other) noexcept : value(other.value) { ++moves; }
  Counted& operator=(const Counted& other) {
    value = other.value;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&& other) noexcept {
    value = other.value;
    ++moves;
    return *this;
  }
};

Result<Counted> counted(int v) { return Counted(v); }
Result<Counted> failing() { return Fail(New(Code::Conflict, "taken")); }

Result<int> declared(bool fail, int& reached) {
  // Both branches are a Result<Counted>, so one helper covers success and failure. The temporary
  // lives on to the end of the function because the macro binds it to a reference.
  QUARN_TRY(Counted got, fail ? failing() : counted(7));
  // Raised only when the macro did not return, so the caller can tell whether the body went on.
  ++reached;
  return got.value * 2;
}

Result<int> assigned(Result<Counted> (*make)(), Counted& into) {
  // The form without a type: the value is move-assigned to an object the caller already owns.
  QUARN_TRY(into, make());
  return into.value;
}

Status checked(Status st, int& reached) {
  QUARN_TRY_STATUS(std::move(st));
  ++reached;
  return {};
}

TEST(TryTest, YieldsTheValueMovedAndGoesOn) {
  // Reset first, so that the copies counted below come from this test alone.
  Counted::copies = Counted::moves = 0;
  int reached = 0;
  auto doubled = declared(false, reached);
  ASSERT_TRUE(doubled);
  // counted(7) yields 7 and declared doubles it.
  EXPECT_EQ(*doubled, 14);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(Counted::copies, 0);

  Counted into(0);
  // The unary plus turns the captureless lambda into the plain function pointer that assigned
  // takes.
  auto got = assigned(
      +[] { return counted(3); }, into);
  ASSERT_TRUE(got);
  EXPECT_EQ(into.value, 3);
  // Not reset since the first half, so zero here covers the declaring and the assigning form
  // together.
  EXPECT_EQ(Counted::copies, 0);
}

TEST(TryTest, ReturnsTheFailureUnchangedWithoutGoingOn) {
  int reached = 0;
  auto doubled = declared(true, reached);
  ASSERT_FALSE(doubled);
  EXPECT_EQ(doubled.error().code(), Code::Conflict);
  EXPECT_EQ(doubled.error().message(), "taken");
  EXPECT_EQ(reached, 0);

  Counted into(5);
  auto got = assigned(&failing, into);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "taken");
  // The macro returns before its assignment is reached, so the starting value 5 must survive.
  EXPECT_EQ(into.value, 5) << "a failure assigns nothing";
}

TEST(TryTest, StatusPassesSuccessOnAndFailureUp) {
  int reached = 0;
  EXPECT_TRUE(checked({}, reached));
  EXPECT_EQ(reached, 1);
  auto failed = checked(Fail(Wrapf(New(Code::AuthError, "refused"), "login")), reached);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "login: refused");
  EXPECT_TRUE(failed.error().Has(Code::AuthError));
  // Still 1 from the successful call above: the failed call returned before its increment.
  EXPECT_EQ(reached, 1);
}

// The error is moved out of the failed result: the result held by the caller is left without
// its cause (a moved-from cause pointer is empty), and the returned error has it.
Status passOn(Status& held) {
  // held is an lvalue, so the macro's reference binds to the caller's object itself and the move
  // empties that object, not a copy.
  QUARN_TRY_STATUS(held);
  return {};
}

Result<int> passOnValue(Result<int>& held) {
  // The same check for QUARN_TRY, which has its own return statement and so could differ from the
  // status form.
  QUARN_TRY(int v, held);
  return v;
}

TEST(TryTest, MovesTheErrorRatherThanCopyingIt) {
  // The wrap is there to give the error a cause. Without one, cause() would be null before and
  // after, and a copy could not be told from a move.
  Status held = Fail(Wrapf(Error("disk full"), "write"));
  auto failed = passOn(held);
  ASSERT_FALSE(failed);
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->message(), "disk full");
  EXPECT_EQ(held.error().cause(), nullptr);

  Result<int> heldValue = Fail(Wrapf(Error("disk full"), "read"));
  auto failedValue = passOnValue(heldValue);
  ASSERT_FALSE(failedValue);
  ASSERT_NE(failedValue.error().cause(), nullptr);
  EXPECT_EQ(heldValue.error().cause(), nullptr);
}

}  // namespace
}  // namespace quarn::output
