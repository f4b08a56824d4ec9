// Secrets never leave the credentials store: after every end-to-end test, no token the
// development server ever issued (the person's, the bot's, minted or seeded) appears in what
// quarn printed during the test, nor in any file under the test's home and repository except
// the credentials store itself; and the credentials and trust files are 0600 in 0700
// directories.
#pragma once

#include <string>
#include <vector>

#include "devserver/server.hpp"
#include "tests/support/run_binary.hpp"

namespace quarn::testsupport {

// What every run of quarn printed since the last check: Run records each, from whichever
// thread started it (tests run agents side by side).
void RecordRun(const RunResult& run);

// Checks the recorded runs and the files under dirs against every token of server, adding
// test failures, and forgets the recorded runs. The credentials store (credentials.yml and the
// keyring's own files) is the one place a token may be.
void ExpectNoLeakedSecrets(devserver::Server& server, const std::vector<std::string>& dirs);

}  // namespace quarn::testsupport
