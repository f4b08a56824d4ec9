// Onboarding and token rotation end to end: `quarn init` and `quarn login` as a person runs
// them, against the development server, in a temporary repository and home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/repo_fixture.hpp"
#include "tests/support/secrets.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunResult;

// Under the keyring wrapper (a private session bus with an unlocked gnome-keyring) the bot's
// token goes to the keyring; otherwise to the credentials file, with one warning line.
bool keyringMode() { return std::getenv("QUARN_KEYRING_E2E") != nullptr; }

// The envelope on the last line of standard error.
json envelopeOf(const RunResult& r) {
  // When the envelope is the only line there is no "\n{" to find, and npos + 1 wraps to 0, so the
  // whole text is parsed. Text that is not JSON gives a discarded value instead of an exception,
  // and the comparison in the test then fails with the output shown.
  return json::parse(r.err.substr(r.err.rfind("\n{") + 1), nullptr, false);
}

// Compared as a whole, dash included, by the login test and the init test, so both commands must
// report the same sentence.
constexpr const char* kNoBotUsers =
    "this Kolvano instance does not expose /user/bots — upgrade to a newer version";

// Each test gets its own server with one person, one project and a kanban view that has no buckets
// yet, plus a fresh git repository. The repository is a subdirectory of base, so tests can place
// files beside it that are still covered by the leak check and the cleanup.
class InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    auto& d = server.Data();
    human = d.AddUser({.username = "alice", .password = "secret"});
    humanToken = d.AddToken({.owner_id = human});
    project = d.AddProject({.title = "Web", .identifier = "WEB", .owner_id = human});
    view = d.AddView({.project_id = project, .title = "Board", .view_kind = "kanban"});
    home = testsupport::MakeTempDir("quarn-home");
    base = testsupport::MakeTempDir("quarn-repo");
    // The directory name matters: a run without --bot-username is expected to end up with the bot
    // "bot-web-app".
    repo = base + "/web-app";
    fs::create_directories(repo);
    testsupport::RunOrFail({"/usr/bin/git", "init", "-q", "-b", "main"}, repo);
  }
  void TearDown() override {
    // Has to come first: it needs the server's data and the files that the lines below stop and
    // delete.
    testsupport::ExpectNoLeakedSecrets(server, {homeDir(), base});
    server.Stop();
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown. What is removed is the temporary home, not homeDir(), which under the keyring
    // wrapper is the HOME of the environment.
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(base, ec);
  }
  // Runs quarn in the repository unless the test chose another directory. try_emplace adds an
  // entry only where the test has set none, so a HOME or QUARN_SERVER passed in options wins over
  // these defaults.
  RunResult quarn(const std::vector<std::string>& args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = repo;
    // Without a session bus the keyring cannot be reached, which is what makes the credentials
    // file the expected store. In keyring mode the three variables are left as the wrapper set
    // them.
    if (!keyringMode()) {
      options.env.try_emplace("HOME", home);
      options.env.try_emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
      options.env.try_emplace("XDG_RUNTIME_DIR", std::nullopt);
    }
    // In both modes, a token or server from the developer's own shell must not stand in for what
    // the test passes or what init stored.
    options.env.try_emplace("QUARN_TOKEN", std::nullopt);
    options.env.try_emplace("QUARN_SERVER", std::nullopt);
    return testsupport::RunQuarn(args, options);
  }
  // init with every answer given by flags, as automation runs it.
  std::vector<std::string> initArgs(std::vector<std::string> extra = {}) {
    // The hook choice is left to the caller: most tests add --no-hooks, and without it init may
    // ask on standard input.
    std::vector<std::string> args{
        "init",     "--server",  server.BaseURL(),        "--token",
        humanToken, "--project", std::to_string(project), "--yes-buckets"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Tests must look for quarn's files through this and not through home, because in keyring mode
  // quarn is not given the temporary home.
  std::string homeDir() { return keyringMode() ? std::getenv("HOME") : home; }
  std::string credentialsFile() { return homeDir() + "/.config/quarn/credentials.yml"; }

  devserver::Server server;
  int64_t human = 0, project = 0, view = 0;
  std::string humanToken, home, base, repo;
};

// Follows one init through everything it leaves behind: bot, buckets, config, printed summary,
// stored token. It then runs task commands with nothing but that state, which shows that the parts
// fit together.
TEST_F(InitTest, NonInteractiveInitLeavesAWorkingRepository) {
  auto r = quarn(initArgs({"--no-hooks"}));
  ASSERT_EQ(r.status, 0) << r.err;
  auto bots = server.Data().Bots(human);
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].username, "bot-web-app");
  auto buckets = server.Data().Buckets(view);
  ASSERT_EQ(buckets.size(), 5u);

  std::string config = ReadFile(repo + "/.quarn.yml");
  std::string want =
      "server: " + server.BaseURL() + "\nproject_id: " + std::to_string(project) +
      "\nproject_identifier: WEB\nview_id: " + std::to_string(view) +
      "\nbuckets:\n    todo: " + std::to_string(buckets[0].id) +
      "\n    in_progress: " + std::to_string(buckets[1].id) +
      "\n    in_review: " + std::to_string(buckets[2].id) +
      "\n    done: " + std::to_string(buckets[3].id) +
      "\n    scrapped: " + std::to_string(buckets[4].id) +
      "\nbot:\n    username: bot-web-app\n    user_id: " + std::to_string(bots[0].id) +
      "\nfrontend_url: " + server.BaseURL() + "\n";
  EXPECT_EQ(config, want);

  EXPECT_TRUE(r.out.starts_with("\nquarn is ready. Bot user: bot-web-app\nConfig:    " + repo +
                                "/.quarn.yml\nProject:   #" + std::to_string(project) + " WEB\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\t\texec(\"quarn prime\"),\n  }")) << "no newline after the plugin";
  EXPECT_NE(r.err.find("  \u2192 Created bucket \"Todo\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  \u2192 Shared project with \"bot-web-app\" (read+write)"),
            std::string::npos);

  // The person's token is nowhere on disk; the bot's is in exactly one place.
  std::string minted = server.Data().Tokens().back().text;
  EXPECT_EQ(config.find(humanToken), std::string::npos);
  EXPECT_EQ(r.out.find(minted), std::string::npos);
  EXPECT_EQ(r.err.find(minted), std::string::npos);
  EXPECT_EQ(r.err.find(humanToken), std::string::npos);
  // The two stores exclude each other: with a keyring there is no file and no fallback warning,
  // without one there are both.
  if (keyringMode()) {
    EXPECT_FALSE(fs::exists(credentialsFile()));
    EXPECT_EQ(r.err.find("falling back"), std::string::npos) << r.err;
  } else {
    std::string creds = ReadFile(credentialsFile());
    EXPECT_NE(creds.find(minted), std::string::npos);
    EXPECT_EQ(creds.find(humanToken), std::string::npos);
    EXPECT_NE(r.err.find("quarn: credential store: keyring rejected write ("), std::string::npos);
    EXPECT_NE(r.err.find("); falling back to file\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(credentialsFile().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions, which must allow
    // the owner alone to read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  auto token = server.Data().FindToken(minted);
  // An assertion rather than an expectation, because the next line dereferences both.
  ASSERT_TRUE(token && token->permissions);
  EXPECT_EQ(token->permissions->size(), 8u);

  // The stored bot token works for the task commands, without QUARN_TOKEN.
  auto created = quarn({"create", "first task"});
  ASSERT_EQ(created.status, 0) << created.err;
  // WEB-1 is the project's identifier and the number of the task just created, the first in this
  // project.
  auto claimed = quarn({"claim", "WEB-1"});
  ASSERT_EQ(claimed.status, 0) << claimed.err;
  // The assignee shows whose token was used: had the person's token been stored, this would be
  // alice.
  EXPECT_EQ(json::parse(claimed.out)["assignees"][0]["username"], "bot-web-app");
}

TEST_F(InitTest, RotatingTheTokenReplacesTheStoredOne) {
  ASSERT_EQ(quarn(initArgs({"--no-hooks"})).status, 0);
  // Must be read before login runs, because afterwards the last token is the new one.
  std::string first = server.Data().Tokens().back().text;
  auto r = quarn({"login", "--token", humanToken});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string second = server.Data().Tokens().back().text;
  EXPECT_NE(first, second);
  // Only the end is compared, since a credential store warning may precede this line.
  EXPECT_TRUE(r.err.ends_with("Rotated token for bot-web-app on " + server.BaseURL() + "\n"))
      << r.err;
  if (!keyringMode()) {
    std::string creds = ReadFile(credentialsFile());
    EXPECT_EQ(creds.find(first), std::string::npos);
    EXPECT_NE(creds.find(second), std::string::npos);
  }
  // Listing works only if the token now in the store is one the server accepts.
  EXPECT_EQ(quarn({"list"}).status, 0);
}

// Given a repository set up before its server lost bot users (an older server put back),
// login should say that the server has no bot users, as init does; other failures of the
// listing should stay as they are.
TEST_F(InitTest, LoginOnAServerWithoutBotUsersSaysSo) {
  ASSERT_EQ(quarn(initArgs({"--no-hooks"})).status, 0);
  // Taken after init, which mints a token itself, so the check at the end counts only what the two
  // failed logins add.
  const size_t tokens = server.Data().Tokens().size();
  server.Data().SetBotUsersAvailable(false);
  auto r = quarn({"login", "--token", humanToken});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(envelopeOf(r), (json{{"code", "BOT_USERS_UNAVAILABLE"}, {"error", kNoBotUsers}}))
      << r.err;

  // Bot users have to be back, so that the refusal below comes from the injected 403 and not from
  // the missing feature.
  server.Data().SetBotUsersAvailable(true);
  server.AddFault({.method = "GET", .path = "/api/v2/user/bots", .status = 403});
  auto refused = quarn({"login", "--token", humanToken});
  EXPECT_EQ(refused.status, 1);
  // Login passes the listing's own error on with AUTH_ERROR. Init wraps the same 403 in a step
  // name and reports UNKNOWN, as ServerRefusalsEndWithTheirCodes checks.
  EXPECT_EQ(envelopeOf(refused),
            (json{{"code", "AUTH_ERROR"}, {"error", "GET /user/bots: 403 injected failure"}}))
      << refused.err;
  EXPECT_EQ(server.Data().Tokens().size(), tokens) << "nothing is minted";
}

TEST_F(InitTest, LoginNeedsAConfigAndATrustedServer) {
  RunOptions outside;
  outside.cwd = base;
  auto r = quarn({"login", "--token", humanToken}, outside);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "{\"code\":\"NOT_CONFIGURED\",\"error\":\"no .quarn.yml found — run `quarn "
            "init` first\"}\n");
  // Written by hand with no init in this home, so the server is named by the repository but was
  // never accepted by the person.
  std::ofstream(repo + "/.quarn.yml") << "server: " << server.BaseURL() << "\nproject_id: 1\n";
  auto untrusted = quarn({"login", "--token", humanToken});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(json::parse(untrusted.err)["code"], "AUTH_ERROR");
  // Covers both runs: the person's token must not leave the process before the config and the
  // server have been accepted.
  EXPECT_TRUE(server.Requests().empty());
}

// A home inside the repository would put the token file (and the trust file) in the work tree,
// one `git add -A` away from being published: quarn refuses to keep its files there.
TEST_F(InitTest, StateIsNeverKeptInsideTheWorkTree) {
  if (keyringMode()) GTEST_SKIP() << "the keyring keeps the token; no file is written";
  ASSERT_EQ(quarn(initArgs({"--no-hooks"})).status, 0);
  // The second spelling reaches the repository through a directory that does not exist. The
  // message must still name the plain path, so a comparison of the raw HOME text would not be
  // enough. Setting HOME here overrides the fixture's default.
  for (std::string home : {repo, repo + "/sub/.."}) {
    RunOptions inRepo;
    inRepo.env["HOME"] = home;
    auto trusted = inRepo;
    // Naming the server in the environment must not get round the refusal, so each home is tried
    // with and without it.
    trusted.env["QUARN_SERVER"] = server.BaseURL();
    for (const auto& options : {inRepo, trusted}) {
      auto r = quarn({"login", "--token", humanToken}, options);
      EXPECT_EQ(r.status, 1) << r.err;
      std::string message = json::parse(r.err.substr(r.err.find('{')))["error"];
      EXPECT_NE(message.find("refusing to keep quarn's files in \"" + repo +
                             "/.config/quarn\": it is inside the git work tree \"" + repo + "\""),
                std::string::npos)
          << message;
      EXPECT_FALSE(fs::exists(repo + "/.config")) << home;
    }
  }
}

TEST_F(InitTest, ExistingConfigIsOnlyReplacedOnYes) {
  std::ofstream(repo + "/.quarn.yml") << "server: x\n";
  // An empty answer means no, and yes is accepted in upper case with a trailing blank. The yes has
  // to come last: it replaces the file and sends requests, and the checks for the refusals need
  // the old file and an empty request list.
  const std::pair<std::string, int> answers[] = {{"\n", 1}, {"n\n", 1}, {"Y \n", 0}};
  for (const auto& [answer, status] : answers) {
    RunOptions in;
    in.stdinData = answer;
    auto r = quarn(initArgs({"--no-hooks"}), in);
    EXPECT_EQ(r.status, status) << answer << r.err;
    if (status == 1) {
      EXPECT_EQ(json::parse(r.err.substr(r.err.find('{')))["code"], "CONFLICT");
      EXPECT_EQ(ReadFile(repo + "/.quarn.yml"), "server: x\n");
      EXPECT_TRUE(server.Requests().empty()) << "asked before anything is sent";
    }
  }
}

TEST_F(InitTest, ExistingBucketsAreAdoptedAndMissingOnesNeedAnAnswer) {
  auto& d = server.Data();
  int64_t backlog = d.AddBucket({.view_id = view, .title = "Backlog"});
  d.AddBucket({.view_id = view, .title = "Doing"});
  RunOptions refuse;
  // Six lines for a limit of five attempts, so the run ends at the limit and not because the input
  // ran out.
  refuse.stdinData = "maybe\nmaybe\nmaybe\nmaybe\nmaybe\nmaybe\n";
  // Spelled out instead of using initArgs, whose --yes-buckets would answer the question under
  // test.
  std::vector<std::string> args{"init",     "--server",  server.BaseURL(),        "--token",
                                humanToken, "--project", std::to_string(project), "--no-hooks"};
  auto r = quarn(args, refuse);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Missing canonical buckets: In Review, Done, Scrapped\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("could not understand bucket bootstrap answer after 5 attempts"),
            std::string::npos);
  EXPECT_EQ(d.Buckets(view).size(), 2u);

  // With both flags given, --skip-buckets wins: nothing is created, and init fails because the
  // board is still incomplete.
  auto skipped = quarn({"init", "--server", server.BaseURL(), "--token", humanToken, "--project",
                        std::to_string(project), "--skip-buckets", "--yes-buckets", "--no-hooks"});
  EXPECT_EQ(skipped.status, 1);
  EXPECT_EQ(d.Buckets(view).size(), 2u);

  RunOptions yes;
  // The first answer is not understood and is asked again; the empty second one takes the default,
  // which here is yes.
  yes.stdinData = "maybe\n\n";
  auto ok = quarn(args, yes);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.err.find("  \u2192 Reusing existing bucket \"Backlog\" as Todo (id=" +
                        std::to_string(backlog) + ")"),
            std::string::npos)
      << ok.err;
  // The two adopted buckets plus the three created ones.
  EXPECT_EQ(d.Buckets(view).size(), 5u);
}

TEST_F(InitTest, BotNamesAreReusedOrRenegotiated) {
  auto& d = server.Data();
  // Added without an owner, so it is not among alice's bots and its name cannot be reused.
  d.AddUser({.username = "bot-web-app", .password = "x"});  // someone else's
  RunOptions in;
  // The answer is given without the prefix; init adds it and creates "bot-web-two".
  in.stdinData = "web-two\n";
  auto r = quarn(initArgs({"--no-hooks"}), in);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Bot username \"bot-web-app\" is taken by another user.\n"),
            std::string::npos);
  EXPECT_EQ(d.Bots(human).at(0).username, "bot-web-two");

  // A second init reuses the person's own bot (empty answer) and the existing share.
  RunOptions again;
  // The first line agrees to replace the config left by the first init, the empty second one
  // accepts reusing the bot.
  again.stdinData = "y\n\n";
  auto second = quarn(initArgs({"--no-hooks", "--bot-username", "web-two"}), again);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("Reusing existing bot user \"bot-web-two\""), std::string::npos);
  EXPECT_NE(second.err.find("Project already shared with \"bot-web-two\""), std::string::npos);
  EXPECT_EQ(d.Bots(human).size(), 1u);
}

TEST_F(InitTest, ServerRefusalsEndWithTheirCodes) {
  // A server without bot users answers the listing of the existing bots with 404 already.
  server.Data().SetBotUsersAvailable(false);
  auto r = quarn(initArgs({"--no-hooks"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(envelopeOf(r), (json{{"code", "BOT_USERS_UNAVAILABLE"}, {"error", kNoBotUsers}}))
      << r.err;
  // A failed init must not leave a config behind, or later commands would take the repository as
  // set up.
  EXPECT_FALSE(fs::exists(repo + "/.quarn.yml"));

  // Any other failure of the listing is the step's own.
  server.Data().SetBotUsersAvailable(true);
  server.AddFault({.method = "GET", .path = "/api/v2/user/bots", .status = 403});
  auto refused = quarn(initArgs({"--no-hooks"}));
  EXPECT_EQ(refused.status, 1);
  json envelope = envelopeOf(refused);
  EXPECT_EQ(envelope["code"], "UNKNOWN");
  EXPECT_TRUE(envelope["error"].get<std::string>().starts_with(
      "look up existing bots: GET /user/bots: 403 "))
      << envelope;
  EXPECT_FALSE(fs::exists(repo + "/.quarn.yml"));
  // Otherwise the 403 could end the next run at the bot listing, before it gets to the routes.
  server.ClearFaults();

  // With an empty route table init finds no permission groups to give the bot's token.
  server.Data().SetRouteTable(json::object());
  auto noRoutes = quarn(initArgs({"--no-hooks"}));
  EXPECT_EQ(noRoutes.status, 1);
  EXPECT_NE(noRoutes.err.find("no API token permissions available — Kolvano /routes returned no "
                              "matching groups"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(repo + "/.quarn.yml"));

  // The prefix is recognised only in lower case, so "Bot-Foo" becomes "bot-Bot-Foo" and is refused
  // for its capitals. The quotes are escaped because the match is against the raw JSON line.
  auto badName = quarn(initArgs({"--bot-username", "Bot-Foo"}));
  EXPECT_NE(badName.err.find("invalid bot username \\\"bot-Bot-Foo\\\""), std::string::npos)
      << badName.err;
}

TEST_F(InitTest, ConfigPathsOutsideOrEscapingTheRepository) {
  // A path outside the repository is fine when the person names it openly, and init creates the
  // missing directory "elsewhere".
  std::string outside = base + "/elsewhere/quarn.yml";
  auto r = quarn(initArgs({"--no-hooks", "--config", outside}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(outside));

  fs::create_directories(base + "/target");
  // This path looks as if it were inside the repository but resolves to a directory outside it, so
  // it is refused although the openly outside path above was accepted.
  fs::create_directory_symlink(base + "/target", repo + "/linked");
  auto escaping = quarn(initArgs({"--no-hooks", "--config", repo + "/linked/.quarn.yml"}));
  EXPECT_EQ(escaping.status, 1);
  json envelope = json::parse(escaping.err.substr(escaping.err.find('{')));
  EXPECT_EQ(envelope["code"], "VALIDATION_ERROR");
  EXPECT_TRUE(envelope["error"].get<std::string>().starts_with("refusing to write "));
  // The refusal has to come before the write: not even a partial file may appear behind the link.
  EXPECT_TRUE(fs::is_empty(base + "/target"));
}

TEST_F(InitTest, HooksAreInstalledWhenChosen) {
  RunOptions in;  // the OpenCode question gets an empty answer: its default is no
  auto r = quarn(initArgs({"--install-claude"}), in);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(repo + "/.claude/settings.json"));
  EXPECT_FALSE(fs::exists(repo + "/.opencode"));
  EXPECT_EQ(r.out.find("paste one of these snippets"), std::string::npos);

  RunOptions answered;
  // Answers the question about replacing the config that the first run wrote.
  answered.stdinData = "y\n";
  // --no-hooks wins over --install-claude, so the snippets are printed for adding by hand.
  auto noHooks = quarn(initArgs({"--install-claude", "--no-hooks"}), answered);
  ASSERT_EQ(noHooks.status, 0) << noHooks.err;
  EXPECT_NE(noHooks.out.find("paste one of these snippets"), std::string::npos);
}

// A settings file quarn cannot rewrite faithfully stops neither the onboarding nor the
// process: the file stays as the person wrote it, and the hooks are shown for adding by hand.
TEST_F(InitTest, SettingsQuarnCannotRewriteAreLeftAloneAndTheSnippetIsShown) {
  // Both texts are valid JSON. The first nests 49,999 arrays inside an object, deep enough to
  // exhaust the stack of a recursive reader. In the second, SessionStart is an object and
  // PreCompact a string where the snippet has a list, so adding a hook would mean discarding the
  // person's values.
  const std::string cases[] = {
      "{\"x\": " + std::string(49999, '[') + std::string(49999, ']') + "}",
      R"({"hooks": {"SessionStart": {"matcher": "mine"}, "PreCompact": "keep me"}})",
  };
  fs::create_directories(repo + "/.claude");
  for (const auto& text : cases) {
    std::ofstream(repo + "/.claude/settings.json") << text;
    // Without a config there is no question about replacing it, so the second round needs no
    // answer on standard input. In the first round there is nothing to remove, which is not an
    // error.
    fs::remove(repo + "/.quarn.yml");
    RunOptions in;
    auto r = quarn(initArgs({"--install-claude"}), in);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(ReadFile(repo + "/.claude/settings.json"), text);
    EXPECT_NE(r.err.find("  ! hook install failed: install Claude Code hook: parse "
                         ".claude/settings.json: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("paste one of these snippets"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    \"PreCompact\": ["), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace quarn
