#include "auth/callback_wait.hpp"

#include <system_error>
#include <thread>

#include "base/strings.hpp"

namespace quarn::auth {

namespace {

// Asks for the redirect URL until a non-empty line arrives (and is delivered) or the input
// fails. Then it stays until ctx ends and nudges the waiting caller: the caller sleeps on the
// inbox, which cannot watch the context, so its end is passed on from here, also when the
// input closed long before.
void readPastes(const base::Context& ctx, Prompter& p, ResultInbox& inbox) {
  for (;;) {
    auto line = p.ReadLineContext(ctx, "Redirect URL: ");
    if (!line) break;
    if (base::TrimSpace(*line).empty()) continue;
    inbox.Offer(ResultInbox::Source::Paste, parsePastedCallback(*line));
    break;
  }
  while (!ctx.Wait(std::chrono::hours(1))) {
  }
  inbox.Nudge();
}

// Ends the reader's context and waits for the reader, on every way out of the wait.
class ReaderRun {
 public:
  explicit ReaderRun(base::Context ctx) : ctx_(std::move(ctx)) {}
  ~ReaderRun() {
    ctx_.Cancel();
    if (thread_.joinable()) thread_.join();
  }
  ReaderRun(const ReaderRun&) = delete;
  ReaderRun& operator=(const ReaderRun&) = delete;

  output::Status Start(Prompter& p, ResultInbox& inbox) {
    try {
      thread_ = std::thread([ctx = ctx_, &p, &inbox] { readPastes(ctx, p, inbox); });
    } catch (const std::system_error& e) {
      output::Error cause = output::Errorf("{}", e.what());
      return output::Fail(output::WrapAs(output::Code::Unknown, std::move(cause),
                                         "start reading the redirect URL: {}", cause));
    }
    return {};
  }

 private:
  base::Context ctx_;
  std::thread thread_;
};

}  // namespace

output::Result<CallbackResult> waitForCallback(const base::Context& ctx, ResultInbox& inbox,
                                               Prompter& p, std::ostream* w, base::Duration limit) {
  const base::Context waiting = ctx.WithTimeout(limit).WithCancel();
  ReaderRun reader(waiting);
  QUARN_TRY_STATUS(reader.Start(p, inbox));

  auto arrival = inbox.Wait(waiting);
  if (!arrival) {
    if (auto err = ctx.Err()) return output::Fail(std::move(*err));
    return output::Fail(
        output::New(output::Code::AuthError,
                    "OAuth flow timed out after {} — re-run with --use-password or --token",
                    base::FormatDuration(limit)));
  }
  if (arrival->source == ResultInbox::Source::Callback && w != nullptr) {
    *w << '\n';
    w->flush();
  }
  return checkCallback(arrival->result);
}

}  // namespace quarn::auth
