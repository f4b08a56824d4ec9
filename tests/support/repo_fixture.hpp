// A configured repository for end-to-end tests: the development server on loopback seeded
// with a person, a project with its Kanban view and five buckets, and a bot whose token has
// the permissions quarn asks for; a temporary git repository with .quarn.yml; and a
// temporary HOME, so nothing of the real user's state is touched.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/server.hpp"
#include "tests/support/run_binary.hpp"

namespace quarn::testsupport {

class RepoFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs quarn in the repository as the bot: HOME is the temporary one, QUARN_TOKEN holds the
  // bot's token and QUARN_SERVER trusts the server, unless the options say otherwise.
  RunResult quarn(const std::vector<std::string>& args, RunOptions options = {});
  // The options quarn runs with as the bot, for running it through another program.
  RunOptions asBot(RunOptions options = {});

  // Writes .quarn.yml (again) from the seeded ids; `extra` lines are appended.
  void writeConfig(const std::string& extra = "", bool withFrontendURL = true);
  // Adds a task through the server's seeding API and returns its id.
  int64_t addTask(const std::string& title, int64_t bucket = 0, bool done = false);

  // Expects a successful run that printed one JSON line and nothing on standard error; returns
  // the value.
  static nlohmann::json ok(const RunResult& r);
  // Expects a failed run: exit status 1, nothing on standard output, and the envelope on
  // standard error with code (and message, unless empty).
  static void fails(const RunResult& r, const std::string& code, const std::string& message);

  devserver::Server server;
  std::string home;
  std::string repo;
  int64_t human = 0, bot = 0, project = 0, view = 0;
  int64_t todo = 0, inProgress = 0, inReview = 0, doneBucket = 0, scrapped = 0;
  std::string humanToken, botToken;
  std::string botName = "bot-repo";
};

// Runs a command with /bin/sh semantics avoided: the arguments as given, in dir.
void RunOrFail(const std::vector<std::string>& argv, const std::string& dir);

std::string ReadFile(const std::string& path);

}  // namespace quarn::testsupport
