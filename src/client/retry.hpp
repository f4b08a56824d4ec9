// When a request is tried again, in one place. A flaky link or a server behind a restarting
// proxy fails requests now and then; an agent's only remedy is to run the whole command again,
// so the client tries again itself where that is safe, within a budget:
//
// | failure                                   | Safe | ConflictIsDone | Checked          |
// |-------------------------------------------|------|----------------|------------------|
// | connection refused, nothing sent          | yes  | yes            | yes              |
// | reset or time-out after the request left  | yes  | yes            | after a check    |
// | answer cut short (reset in the body)      | yes  | yes            | no               |
// | 429, 503 (refused before acting)          | yes  | yes            | yes              |
// | 502, 504 (may have acted behind the proxy) | yes  | yes            | after a check    |
// | any other status                          | no   | no             | no               |
//
// At most maxTries tries a request, each within the request's time limit, waiting with
// exponential back-off and jitter or as long as Retry-After asks (never longer than that
// limit), and at most maxRetryWait of waits and failed tries added to one command. When the
// budget is spent, the last failure is reported as it came.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/duration.hpp"
#include "output/error.hpp"

namespace quarn::client {

// How a request may be repeated.
enum class Repeat : uint8_t {
  // GET, PUT, DELETE, PATCH setting fields: sent twice, it changes nothing more.
  Safe,
  // A POST that attaches a label, relates tasks or assigns a user: the server answers 409 once
  // it has taken effect, so a repeat that meets 409 is done.
  ConflictIsDone,
  // A POST that creates something (a task, a comment, a label): sent again only when it
  // provably did not take effect; otherwise it fails with ErrMaybeDone for its caller to check.
  Checked,
};

// The repeat rule of a request by its method alone: POST is Checked, the rest Safe.
Repeat RepeatOf(std::string_view method);

inline constexpr int maxTries = 3;
inline constexpr base::Duration maxRetryWait = std::chrono::seconds(10);

// In the chain of a Checked request's failure when it may have reached the server and taken
// effect: the caller looks before it sends it again.
extern const output::Sentinel ErrMaybeDone;

// How one failed try of a request ends.
enum class Verdict : uint8_t { Final, Again, MaybeDone };

// The verdict on a failed try. status: the answer's status, 0 without an answer;
// connectionFailed: the connection failed (transport::ErrConnectionFailed), with notSent when
// nothing of the request left; cutShort: an answer whose body was cut off.
Verdict Judge(Repeat repeat, int status, bool connectionFailed, bool notSent, bool cutShort);

// The time added to one command by tries again, shared by its requests.
class RetryBudget {
 public:
  // The wait before try number `next` (2 or 3): Retry-After when the server gave one, else
  // exponential back-off with jitter from 200 ms. Zero or more.
  base::Duration WaitBefore(int next, base::Duration retryAfter);
  // Whether adding `added` stays within maxRetryWait; if so, it is counted.
  bool Spend(base::Duration added);
  void Reset() { spent_ = {}; }

 private:
  base::Duration spent_{};
  uint64_t seed_ = 0;
};

}  // namespace quarn::client
