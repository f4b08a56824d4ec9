/*
 * Sets up a complete small world for each test and takes it down again. SetUp starts the
 * development server, seeds it and keeps the ids in the fixture's fields; writeConfig then turns
 * those ids into .quarn.yml, and addTask uses them to place tasks. A run goes from quarn through
 * asBot, which fills in the environment, to RunQuarn. TearDown searches for leaked tokens while
 * the server's data and both directories still exist, and only then removes them.
 */
#include "tests/support/repo_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/command_checks.hpp"
#include "tests/support/secrets.hpp"

namespace quarn::testsupport {

namespace fs = std::filesystem;

// argv must hold at least the program, given as a path, since Run does not search PATH. A failed
// ASSERT returns from this function only: the test is marked as failed, but the caller goes on.
void RunOrFail(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  RunOptions options;
  options.cwd = dir;
  auto r = Run(argv[0], args, options);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void RepoFixture::SetUp() {
  ASSERT_TRUE(server.Start());
  auto& d = server.Data();
  human = d.AddUser({.username = "alice", .password = "secret"});
  humanToken = d.AddToken({.owner_id = human});
  bot = d.AddBot(human, botName, "quarn bot for Web");
  // The commands run with this token, so a command that starts to need another permission needs it
  // added here too.
  botToken = d.AddToken({.owner_id = bot,
                         .permissions = devserver::Permissions{
                             {"tasks", {"read_one", "read_all", "create", "update"}},
                             {"projects", {"read_one", "read_all", "views_buckets_tasks_put"}},
                             {"projects_views", {"read_one", "read_all"}},
                             {"labels", {"read_one", "read_all", "create"}},
                             {"tasks_comments", {"read_one", "read_all", "create"}},
                             {"tasks_relations", {"create", "delete"}},
                             {"tasks_assignees", {"read_all", "create", "delete"}},
                             {"tasks_labels", {"create", "delete", "read_all"}},
                         }});
  project = d.AddProject({.title = "Web", .identifier = "WEB", .owner_id = human});
  d.ShareProject(project, bot);
  view = d.AddView({.project_id = project, .title = "Kanban", .view_kind = "kanban"});
  todo = d.AddBucket({.view_id = view, .title = "Todo"});
  inProgress = d.AddBucket({.view_id = view, .title = "In Progress"});
  inReview = d.AddBucket({.view_id = view, .title = "In Review"});
  doneBucket = d.AddBucket({.view_id = view, .title = "Done"});
  scrapped = d.AddBucket({.view_id = view, .title = "Scrapped"});

  home = MakeTempDir("quarn-home");
  repo = MakeTempDir("quarn-repo");
  RunOrFail({"/usr/bin/git", "init", "-q", "-b", "main"}, repo);
  // Comes last because it writes the server's address and the ids seeded above into the repository
  // directory made just before.
  writeConfig();
}

void RepoFixture::TearDown() {
  ExpectNoLeakedSecrets(server, {home, repo});
  server.Stop();
  // The error_code overloads do not throw, so a directory that cannot be removed does not fail the
  // test.
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::remove_all(repo, ec);
}

void RepoFixture::writeConfig(const std::string& extra, bool withFrontendURL) {
  // Opening truncates the file, so each call replaces the whole configuration. `extra` is written
  // as it stands and must bring its own line breaks and indentation.
  std::ofstream out(repo + "/.quarn.yml");
  out << "server: " << server.BaseURL() << "\n"
      << "project_id: " << project << "\n"
      << "project_identifier: WEB\n"
      << "view_id: " << view << "\n"
      << "buckets:\n"
      << "    todo: " << todo << "\n"
      << "    in_progress: " << inProgress << "\n"
      << "    in_review: " << inReview << "\n"
      << "    done: " << doneBucket << "\n"
      << "    scrapped: " << scrapped << "\n"
      << "bot:\n"
      << "    username: " << botName << "\n"
      << "    user_id: " << bot << "\n";
  if (withFrontendURL) out << "frontend_url: https://kolvano.example.com\n";
  out << extra;
}

int64_t RepoFixture::addTask(const std::string& title, int64_t bucket, bool done) {
  devserver::Task t{.project_id = project, .title = title, .done = done};
  // 0 means no bucket was chosen, and the task is then seeded without an entry for the view.
  if (bucket != 0) t.buckets[view] = bucket;
  return server.Data().AddTask(t);
}

RunResult RepoFixture::quarn(const std::vector<std::string>& args, RunOptions options) {
  return RunQuarn(args, asBot(std::move(options)));
}

// try_emplace leaves an entry the caller already made, even one with an empty optional: a test
// that passes QUARN_TOKEN as std::nullopt keeps it, and Run then removes the variable.
RunOptions RepoFixture::asBot(RunOptions options) {
  if (options.cwd.empty()) options.cwd = repo;
  options.env.try_emplace("HOME", home);
  options.env.try_emplace("QUARN_TOKEN", botToken);
  options.env.try_emplace("QUARN_SERVER", server.BaseURL());
  // No session bus: the keyring is unavailable and the real user's keyring is never touched.
  options.env.try_emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // Without this variable the XDG default is .config under HOME, which is where
  // ExpectNoLeakedSecrets checks the file modes.
  options.env.try_emplace("XDG_CONFIG_HOME", std::nullopt);
  return options;
}

nlohmann::json RepoFixture::ok(const RunResult& r) { return Ok(r); }

void RepoFixture::fails(const RunResult& r, const std::string& code, const std::string& message) {
  Fails(r, code, message);
}

}  // namespace quarn::testsupport
