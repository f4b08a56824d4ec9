#include "client/retry.hpp"

#include <random>

namespace quarn::client {

const output::Sentinel ErrMaybeDone{"the request may have taken effect"};

Repeat RepeatOf(std::string_view method) {
  return method == "POST" ? Repeat::Checked : Repeat::Safe;
}

Verdict Judge(Repeat repeat, int status, bool connectionFailed, bool notSent, bool cutShort) {
  // Refused before the server acted: any request may go again.
  if (status == 429 || status == 503) return Verdict::Again;
  if (connectionFailed && notSent && status == 0) return Verdict::Again;
  const bool unsure = (status == 0 && connectionFailed) || status == 502 || status == 504;
  if (unsure) return repeat == Repeat::Checked ? Verdict::MaybeDone : Verdict::Again;
  // The server answered: the request took effect (or failed) whatever the body says after.
  if (cutShort) return repeat == Repeat::Checked ? Verdict::Final : Verdict::Again;
  return Verdict::Final;
}

base::Duration RetryBudget::WaitBefore(int next, base::Duration retryAfter) {
  if (retryAfter > base::Duration::zero()) return retryAfter;
  if (seed_ == 0) seed_ = std::random_device{}() | 1;
  std::minstd_rand rng(static_cast<std::minstd_rand::result_type>(seed_++));
  // 200 ms, then 400 ms, each between half and all of it: clients that failed together do
  // not come back together.
  const auto full = std::chrono::milliseconds(200) * (1 << (next - 2));
  std::uniform_int_distribution<int64_t> jitter(full.count() / 2, full.count());
  return std::chrono::milliseconds(jitter(rng));
}

bool RetryBudget::Spend(base::Duration added) {
  if (spent_ + added > maxRetryWait) return false;
  spent_ += added;
  return true;
}

}  // namespace quarn::client
