// Waiting for the end of the browser step: the callback reaches the loopback server, or the user
// pastes the redirect URL on standard input, or the time limit passes.
#pragma once

#include <ostream>

#include "auth/callback.hpp"
#include "auth/prompter.hpp"
#include "auth/result_inbox.hpp"
#include "base/context.hpp"
#include "base/duration.hpp"
#include "output/error.hpp"

namespace quarn::auth {

// Reads pasted redirect URLs through p on a thread of its own while waiting for the first
// result in inbox, for at most limit. A callback first ends the pending prompt's line with an
// empty line on w. The result passes checkCallback. When limit passes: AUTH_ERROR "OAuth flow
// timed out after <limit> — …"; when ctx ends: its error. Before returning, the reader has
// finished without taking anything more from the input.
output::Result<CallbackResult> waitForCallback(const base::Context& ctx, ResultInbox& inbox,
                                               Prompter& p, std::ostream* w, base::Duration limit);

}  // namespace quarn::auth
