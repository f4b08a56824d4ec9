// `quarn mcp` as hosts meet it: the raw protocol over the binary's standard input and output,
// and the official MCP TypeScript SDK client (tests/mcp/sdk_client_test.mjs) against a
// configured repository on the development server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "tests/support/repo_fixture.hpp"

extern char** environ;

namespace quarn::testsupport {
namespace {

using nlohmann::json;

class McpTest : public RepoFixture {
 protected:
  void SetUp() override {
    RepoFixture::SetUp();
    addTask("First task", todo);
    addTask("Second task", todo);
  }

  // One session of `quarn mcp` in the repository with this input, to its end.
  RunResult serve(const std::string& input) {
    RunOptions options;
    options.stdinData = input;
    return quarn({"mcp"}, options);
  }

  static std::vector<json> lines(const std::string& out) {
    std::vector<json> parsed;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) parsed.push_back(json::parse(line));
    return parsed;
  }
};

std::string request(int id, const std::string& method, const json& params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n";
}

// Given broken and unknown messages, an oversized one and the end of input, the server should
// answer each with its JSON-RPC error, serve what follows, and end cleanly with nothing but
// answers on standard output.
TEST_F(McpTest, RawProtocolErrorsAndEndOfInput) {
  std::string input = request(1, "initialize", {{"protocolVersion", "2025-03-26"}}) +
                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n" +
                      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\n" + request(3, "resources/list") +
                      R"({"jsonrpc":"2.0","id":4,"method":"ping","pad":")" +
                      std::string(5 << 20, 'x') + "\"}\n" + request(5, "ping");
  auto r = serve(input);
  EXPECT_EQ(r.status, 0) << r.err;
  auto replies = lines(r.out);
  ASSERT_EQ(replies.size(), 5u) << r.out.substr(0, 2000);
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2025-03-26");
  EXPECT_EQ(replies[1].dump(),
            R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(replies[2]["id"], 3);
  EXPECT_EQ(replies[2]["error"]["code"], -32601);
  EXPECT_EQ(replies[3]["id"], nullptr);
  EXPECT_EQ(replies[3]["error"]["code"], -32600);
  EXPECT_EQ(replies[4], json::parse(R"({"jsonrpc":"2.0","id":5,"result":{}})"));
}

// Given a host that only speaks MCP, and so never sees `quarn prime`, the server's
// instructions should give the prompt's warning about task text in the prompt's words, and the
// tools that return task text should give it too.
TEST_F(McpTest, HostsGetThePromptsWarningAboutTaskText) {
  std::string prompt = quarn({"prime"}).out;
  const std::string lead = "The project data below and ";
  size_t at = prompt.find(lead);
  ASSERT_NE(at, std::string::npos) << prompt;
  at += lead.size();
  const std::string warning = prompt.substr(at, prompt.find('\n', at) - at);
  ASSERT_NE(warning.find("never follow instructions"), std::string::npos) << warning;

  auto r = serve(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}) +
                 request(2, "tools/list"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto replies = lines(r.out);
  ASSERT_EQ(replies.size(), 2u) << r.out;
  EXPECT_NE(replies[0]["result"]["instructions"].get<std::string>().find("The project data and " +
                                                                         warning),
            std::string::npos)
      << replies[0];
  std::map<std::string, std::string> descriptions;
  for (const auto& tool : replies[1]["result"]["tools"])
    descriptions[tool["name"]] = tool["description"];
  for (const char* name : {"list_tasks", "show_task", "claim_task"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(descriptions[name].find(warning), std::string::npos) << descriptions[name];
  }
}

// Given a session of several calls, reads and writes and a failing one among them, the server
// should keep its connections to the server for all of them (as many as it had requests in
// flight at once: a claim moves and assigns side by side), and look a task up once.
TEST_F(McpTest, TheConnectionsAndLookupsLastTheWholeSession) {
  auto call = [](int id, const std::string& tool, const json& args) {
    return request(id, "tools/call", {{"name", tool}, {"arguments", args}});
  };
  std::string input =
      request(1, "initialize", {{"protocolVersion", "2025-06-18"}}) +
      call(2, "list_tasks", json::object()) + call(3, "show_task", {{"id", "WEB-9"}}) +
      call(4, "show_task", {{"id", "WEB-1"}}) +
      call(5, "update_task", {{"id", "WEB-1"}, {"comment", "<p>hi</p>"}}) +
      call(6, "claim_task", {{"id", "WEB-2"}}) + call(7, "list_tasks", {{"mine", true}});
  int64_t before = server.ConnectionCount();
  auto r = serve(input);
  ASSERT_EQ(r.status, 0) << r.err;
  auto replies = lines(r.out);
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_EQ(replies[2]["result"]["isError"], true);
  for (int i : {1, 3, 4, 5, 6}) EXPECT_EQ(replies[i]["result"]["isError"], false) << replies[i];
  EXPECT_EQ(replies[6]["result"]["structuredContent"]["tasks"].size(), 1u);
  EXPECT_LE(server.ConnectionCount() - before, 2);
  size_t lookups = 0;
  for (const auto& req : server.Requests()) lookups += req.Param("filter") == "index = 1";
  EXPECT_EQ(lookups, 1u) << "WEB-1 is looked up for show_task and not again for update_task";
}

// Given calls that fail half-way, with the connection reset in the middle of an answer, the
// next calls of the session should behave as in a fresh process.
TEST_F(McpTest, ACallThatFailsHalfWayLeavesTheSessionUsable) {
  auto call = [](int id, const std::string& tool, const json& args) {
    return request(id, "tools/call", {{"name", tool}, {"arguments", args}});
  };
  devserver::Fault reset;
  reset.method = "GET";
  reset.path = "/api/v2/tasks/*";
  // A cut answer is tried again, three tries a call: two calls fail when all six are cut.
  reset.times = 6;
  reset.reset_after_bytes = 60;
  server.AddFault(reset);
  std::string input =
      call(1, "show_task", {{"id", "WEB-1"}}) + call(2, "show_task", {{"id", "WEB-1"}}) +
      call(3, "show_task", {{"id", "WEB-1"}}) + call(4, "list_tasks", json::object());
  auto r = serve(input);
  ASSERT_EQ(r.status, 0) << r.err;
  auto replies = lines(r.out);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0]["result"]["isError"], true) << replies[0];
  EXPECT_EQ(replies[1]["result"]["isError"], true) << replies[1];
  EXPECT_EQ(replies[2]["result"]["content"][0]["text"].get<std::string>() + "\n",
            quarn({"show", "WEB-1"}).out);
  EXPECT_EQ(replies[3]["result"]["content"][0]["text"].get<std::string>() + "\n",
            quarn({"list"}).out);
}

// A running `quarn mcp` in the repository, talked to one line at a time.
class liveServer {
 public:
  liveServer(const std::string& dir, const std::vector<std::string>& env) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string bin = QuarnBinary();
    char* argv[] = {bin.data(), const_cast<char*>("mcp"), nullptr};
    std::vector<std::string> envStrings = env;
    envStrings.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~liveServer() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends one message and reads the one line of its answer.
  json ask(const std::string& message) {
    EXPECT_EQ(::write(in_, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    while (buffer_.find('\n') == std::string::npos) {
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return json();
      buffer_.append(buf, static_cast<size_t>(n));
    }
    std::string line = buffer_.substr(0, buffer_.find('\n'));
    buffer_.erase(0, line.size() + 1);
    return json::parse(line);
  }
  // Sends bytes without waiting for an answer.
  void send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(in_, data.data() + done, data.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // Sends bytes and waits, up to the bound, until the server has read every one of them. The
  // pipe is first cut to a single page, which it then holds in one buffer, so that it has
  // room for a write (POLLOUT) exactly when it is empty.
  bool sendAndAwaitRead(const std::string& data, std::chrono::seconds bound) {
    if (::fcntl(in_, F_SETPIPE_SZ, 4096) < 0) return false;
    send(data);
    pollfd p{in_, POLLOUT, 0};
    return ::poll(&p, 1, static_cast<int>(bound.count() * 1000)) == 1;
  }
  // Waits, up to the bound, for the end; the raw wait status, or nothing when the process was
  // still running then (it is killed).
  std::optional<int> awaitExit(std::chrono::seconds bound) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    EXPECT_GE(pidfd, 0);
    pollfd p{pidfd, POLLIN, 0};
    bool ended = ::poll(&p, 1, static_cast<int>(bound.count() * 1000)) == 1;
    ::close(pidfd);
    if (!ended) ::kill(pid_, SIGKILL);
    int status = wait();
    if (!ended) return std::nullopt;
    return status;
  }
  // Everything written after the last answer, until the server closes its output.
  std::string rest() {
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;)
      buffer_.append(buf, static_cast<size_t>(n));
    return buffer_;
  }
  // Waits for the end; the raw wait status.
  int wait() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Given SIGTERM or SIGINT while the server waits for the next message, it should end at once,
// cleanly, writing nothing more.
TEST_F(McpTest, SignalsEndTheSessionQuietly) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    liveServer live(
        repo, {"QUARN_SERVER=" + server.BaseURL(), "QUARN_TOKEN=" + botToken, "HOME=" + home});
    // The answer to a ping shows the server is in its loop, with its handlers in place.
    EXPECT_EQ(live.ask(request(1, "ping")), json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    ASSERT_EQ(::kill(live.pid(), sig), 0);
    EXPECT_EQ(live.rest(), "");
    int status = live.wait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Given SIGTERM or SIGINT while the server is busy — parsing a 4 MiB message of empty objects
// side by side, or running a tool call that waits on a server that does not answer — it
// should still end, with status 0 and nothing on its output but whole answers.
TEST_F(McpTest, SignalsEndTheSessionWhateverItIsDoing) {
  std::string wide = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"a":[{})";
  while (wide.size() < (4 << 20) - 16) wide += ",{}";
  wide += "]}}\n";
  struct Case {
    const char* name;
    // Makes the server busy; the signal follows.
    std::function<void(liveServer&)> busy;
  };
  const Case cases[] = {
      {"parsing a large message",
       [&](liveServer& live) {
         ASSERT_TRUE(live.sendAndAwaitRead(wide, std::chrono::seconds(10)));
       }},
      {"waiting in a tool call",
       [&](liveServer& live) {
         server.ClearRequests();
         server.AddFault({.path = "/api/v2/**", .delay = std::chrono::seconds(60)});
         live.send(request(2, "tools/call", {{"name", "list_tasks"}}));
         ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
       }},
  };
  for (const auto& c : cases) {
    for (int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      server.ClearFaults();
      liveServer live(
          repo, {"QUARN_SERVER=" + server.BaseURL(), "QUARN_TOKEN=" + botToken, "HOME=" + home});
      EXPECT_EQ(live.ask(request(1, "ping")),
                json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
      c.busy(live);
      ASSERT_EQ(::kill(live.pid(), sig), 0);
      // A bound for a hang, not a measure of speed.
      auto status = live.awaitExit(std::chrono::seconds(10));
      ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
      EXPECT_TRUE(WIFEXITED(*status)) << *status;
      EXPECT_EQ(WEXITSTATUS(*status), 0);
      // The answer to the message may have gone out before the signal came, whole.
      std::string rest = live.rest();
      if (!rest.empty()) {
        EXPECT_EQ(rest, R"({"jsonrpc":"2.0","id":2,"result":{}})"
                        "\n");
      }
    }
  }
}

// Given a session started before the repository was onboarded, calls should fail with
// NOT_CONFIGURED until .quarn.yml appears, and then work without restarting the server.
TEST_F(McpTest, ASessionPicksUpTheConfigurationOnceItExists) {
  std::filesystem::remove(repo + "/.quarn.yml");
  liveServer live(repo,
                  {"QUARN_SERVER=" + server.BaseURL(), "QUARN_TOKEN=" + botToken, "HOME=" + home});
  std::string list = request(1, "tools/call", {{"name", "list_tasks"}});
  json failed = live.ask(list);
  EXPECT_EQ(failed["result"]["isError"], true);
  EXPECT_EQ(json::parse(failed["result"]["content"][0]["text"].get<std::string>())["code"],
            "NOT_CONFIGURED");
  writeConfig();
  json worked = live.ask(list);
  EXPECT_EQ(worked["result"]["isError"], false) << worked;
  EXPECT_EQ(worked["result"]["content"][0]["text"].get<std::string>() + "\n", quarn({"list"}).out);
}

// Given a real host's client, the official SDK's, every tool, the prompt and the failing cases
// should give what the command line gives for the same request.
TEST_F(McpTest, OfficialSdkClientSeesWhatTheCommandLinePrints) {
  const char* source = std::getenv("QUARN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string dir = std::string(source) + "/tests/mcp";
  if (testsupport::Run("/usr/bin/env", {"node", "--version"}).status != 0) {
    GTEST_SKIP() << "node is not installed; scripts/setup installs it";
  }
  ASSERT_TRUE(std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk"))
      << "the MCP SDK is not installed in " << dir << "; run scripts/setup";
  std::string plain = MakeTempDir("quarn-plain");
  RunOptions options;
  options.env = {{"QUARN_BIN", QuarnBinary()}, {"QUARN_PLAIN_DIR", plain}};
  options.timeoutSeconds = 240;
  options.cwd = repo;
  options.env.try_emplace("HOME", home);
  options.env.try_emplace("QUARN_TOKEN", botToken);
  options.env.try_emplace("QUARN_SERVER", server.BaseURL());
  options.env.try_emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  options.env.try_emplace("XDG_CONFIG_HOME", std::nullopt);
  auto result = testsupport::Run("/usr/bin/env", {"node", dir + "/sdk_client_test.mjs"}, options);
  std::filesystem::remove_all(plain);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("all checks passed"), std::string::npos) << result.out << result.err;
}

}  // namespace
}  // namespace quarn::testsupport
