// The quarn-devserver program: its output lines, the demo seed, and stopping on a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "devserver/test_support.hpp"
#include "tests/support/run_binary.hpp"

namespace quarn::devserver {
namespace {

using testing::Answer;
using testing::Send;

// The program running as a child, its standard output read line by line.
class Program {
 public:
  // Forks and runs the binary named by QUARN_DEVSERVER_BIN with args, its standard output replaced
  // by the pipe. Standard error is left alone, so usage messages go wherever the test's own go.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string bin = testsupport::PathFromEnvironment("QUARN_DEVSERVER_BIN");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      // Reached only when execv fails. _exit keeps the copied test process from running its exit
      // handlers, and 127 matches none of the statuses the tests expect.
      _exit(127);
    }
    // While the parent held this end open, Line would block instead of seeing the end of output
    // after the child exits.
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Program() {
    // Covers a test that leaves early on a failed ASSERT: the child is killed and reaped instead
    // of running on until a signal.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) fclose(out_);
  }

  // The next line without its newline; empty at the end of the output.
  std::string Line() {
    char buf[1024];
    if (out_ == nullptr || fgets(buf, sizeof buf, out_) == nullptr) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

  void Signal(int sig) { kill(pid_, sig); }

  // The exit status, or -1 when the program did not exit normally.
  int Wait() {
    int st = 0;
    if (waitpid(pid_, &st, 0) != pid_) return -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int status_ = -1;
};

TEST(DevServerProgram, PrintsTheDemoSeedAndServesItUntilSIGTERM) {
  Program prog({"--listen", "127.0.0.1:0", "--seed", "demo"});
  const std::string url = prog.Line();
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  std::map<std::string, std::vector<std::string>> lines;
  // An empty line means the output stopped before "ready"; without the check the loop would never
  // end.
  for (std::string line = prog.Line(); line != "ready"; line = prog.Line()) {
    ASSERT_FALSE(line.empty()) << "output ended before \"ready\"";
    const size_t space = line.find(' ');
    // "bucket 2 In Progress" is filed under "bucket" as "2 In Progress".
    lines[line.substr(0, space)].push_back(line.substr(space + 1));
  }
  EXPECT_EQ(lines["user"], std::vector<std::string>{"demo demo"});
  ASSERT_EQ(lines["token"].size(), 1u);
  const std::string token = lines["token"][0];
  ASSERT_EQ(lines["project"].size(), 1u);
  std::istringstream project_line(lines["project"][0]);
  int64_t project = 0;
  std::string identifier;
  project_line >> project >> identifier;
  EXPECT_EQ(identifier, "DEMO");
  ASSERT_EQ(lines["view"].size(), 1u);
  const std::string view = lines["view"][0];

  const Answer buckets =
      Send(url, "GET",
           "/api/v2/projects/" + std::to_string(project) + "/views/" + view + "/buckets", token);
  ASSERT_EQ(buckets.status, 200) << buckets.text;
  // Rebuilt in the form of the printed bucket lines, so the comparison covers ids, titles and
  // order at once.
  std::vector<std::string> listed;
  for (const auto& b : buckets.json["items"])
    listed.push_back(b["id"].dump() + " " + b["title"].get<std::string>());
  EXPECT_EQ(listed, lines["bucket"]);
  EXPECT_EQ(listed.size(), 5u);
  const Answer login =
      Send(url, "POST", "/api/v2/login", "", R"({"username":"demo","password":"demo"})");
  EXPECT_EQ(login.status, 200);

  prog.Signal(SIGTERM);
  EXPECT_EQ(prog.Wait(), 0);
  // HTTP has no status 0; here it stands for a request that got no answer because the server is
  // gone.
  EXPECT_EQ(Send(url, "GET", "/api/v2/info").status, 0);
}

TEST(DevServerProgram, WithoutASeedPrintsOnlyTheURLAndStopsOnSIGINT) {
  Program prog({"--listen", "127.0.0.1:0"});
  const std::string url = prog.Line();
  EXPECT_EQ(prog.Line(), "ready");
  EXPECT_EQ(Send(url, "GET", "/api/v2/info").status, 200);
  prog.Signal(SIGINT);
  EXPECT_EQ(prog.Wait(), 0);
}

TEST(DevServerProgram, RefusesBadArgumentsAndATakenPort) {
  // These three fail before a server is started: no --listen, no colon in the address, an unknown
  // seed.
  EXPECT_EQ(Program({}).Wait(), 2);
  EXPECT_EQ(Program({"--listen", "nonsense"}).Wait(), 2);
  EXPECT_EQ(Program({"--listen", "127.0.0.1:0", "--seed", "galaxy"}).Wait(), 2);

  // Holds the port in this process while the child tries to bind it; the status is then 1 rather
  // than the 2 of usage mistakes.
  Server taken;
  ASSERT_TRUE(taken.Start());
  EXPECT_EQ(Program({"--listen", "127.0.0.1:" + std::to_string(taken.Port())}).Wait(), 1);
}

}  // namespace
}  // namespace quarn::devserver
