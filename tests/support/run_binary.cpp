/*
 * Starts a program with a chosen environment, directory and input, and collects its exit status
 * and both outputs. Run builds the environment and argument arrays, connects three pipes, spawns
 * the child, and then serves all the pipes from one poll loop until they are finished or the
 * deadline passes. Each run that gets that far is handed to RecordRun, so the search for leaked
 * tokens at the end of a test also covers runs whose output the test ignored.
 */
#include "tests/support/run_binary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/secrets.hpp"

extern char** environ;

namespace quarn::testsupport {

std::string PathFromEnvironment(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0')
    throw std::runtime_error(std::string(variable) + " is not set");
  return path;
}

// mkdtemp overwrites the six X in place, so tmpl holds the real name afterwards. With TMPDIR unset
// or empty, the prefix quarn-home gives /tmp/quarn-home- and six generated characters.
std::string MakeTempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // An empty optional removes the variable, while an empty string sets it to nothing.
  for (const auto& [k, v] : options.env) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  // envp points into these strings, so they are all in place before the first pointer is taken; a
  // later push_back could move them.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the child from inheriting the pipe ends, while the copies made by dup2 stay
  // open. A child holding the write end of its own input would never see its end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid;
  // The error comes back as the return value, not in errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. If this process kept the write ends, the outputs would never
  // reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }

  if (options.onStart) options.onStart(static_cast<int>(pid));
  // Feed standard input and drain both outputs together, so neither side can block.
  RunResult result;
  size_t written = 0;
  int inFd = in[1];
  if (options.stdinData.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A write larger than the free room in the pipe then takes a part instead of blocking the
    // loop.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  // A child may exit without reading its input; the write then fails with an error instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int open = 2;
  while (open > 0 || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The outputs read so far are kept, and the killed child is collected by waitpid below, which
    // makes the status -1.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w =
            write(inFd, options.stdinData.data() + written, options.stdinData.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A failed write gives up the rest of the input. Closing the pipe is what tells the child
        // that its input has ended.
        if (w < 0 || written == options.stdinData.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        // -1 keeps the descriptor out of the next poll and away from the close after the loop;
        // fds[i] still has the number to close here.
        if (fds[i].fd == out[0]) out[0] = -1;
        if (fds[i].fd == err[0]) err[0] = -1;
        close(fds[i].fd);
        --open;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (out[0] >= 0) close(out[0]);
  if (err[0] >= 0) close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  RecordRun(result);
  return result;
}

}  // namespace quarn::testsupport
