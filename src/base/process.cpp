#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/strings.hpp"

extern char** environ;

namespace quarn::base {

const output::Sentinel ErrExitStatus{"program exited unsuccessfully"};

namespace {

std::string lowerFirst(std::string text) {
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string reason(int err) { return lowerFirst(std::strerror(err)); }

std::string workingDir() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Owns the descriptors and the child of one run, and never leaves a zombie behind: a child
// still running when the run is abandoned is killed and reaped.
struct Run {
  int outRead = -1;
  int inWrite = -1;  // this side of the program's standard input, while there is more to send
  int pidfd = -1;
  pid_t pid = -1;
  bool reaped = false;
  int wstatus = 0;

  ~Run() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      reap(0);
    }
    if (outRead >= 0) ::close(outRead);
    if (inWrite >= 0) ::close(inWrite);
    if (pidfd >= 0) ::close(pidfd);
  }

  void closeInput() {
    if (inWrite >= 0) ::close(inWrite);
    inWrite = -1;
  }

  // Collects the exit status; flags 0 blocks, WNOHANG only looks. Returns whether it ended.
  bool reap(int flags) {
    if (reaped) return true;
    for (;;) {
      pid_t r = ::waitpid(pid, &wstatus, flags);
      if (r == pid) {
        reaped = true;
        return true;
      }
      if (r < 0 && errno == EINTR) continue;
      // ECHILD means someone else reaped it (a SIGCHLD handler set to SIG_IGN); treat as ended.
      if (r < 0 && errno == ECHILD) {
        reaped = true;
        wstatus = 0;
        return true;
      }
      return false;
    }
  }
};

std::string exitText(const ProcessResult& result) {
  if (result.termSignal != 0) {
    const char* name = ::strsignal(result.termSignal);
    return "signal: " + (name ? lowerFirst(name) : std::to_string(result.termSignal));
  }
  return "exit status " + std::to_string(result.exitCode);
}

}  // namespace

output::Result<std::string> LookPath(const std::string& name) {
  if (name.empty()) return Fail(output::Errorf("exec: no command"));
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/') return name;
    std::string wd = workingDir();
    if (wd.empty()) return Fail(output::Errorf("exec {}: {}", Quote(name), reason(errno)));
    return wd + "/" + name;
  }
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& entry : Split(path, ':')) {
    // A relative entry (the empty one included) would run whatever the current directory
    // holds under that name, such as a program planted in a repository; those are skipped.
    if (entry.empty() || entry.front() != '/') continue;
    std::string candidate = entry + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return Fail(output::Errorf("exec: {}: executable file not found in $PATH", Quote(name)));
}

namespace {

// The working directory must exist and be a directory before anything is started.
output::Status checkDir(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return Fail(output::Errorf("chdir {}: {}", dir, reason(errno)));
  if (!S_ISDIR(st.st_mode)) return Fail(output::Errorf("chdir {}: {}", dir, reason(ENOTDIR)));
  return {};
}

// The strings as the null-terminated array of C strings that exec takes; they stay owned by
// the vector given.
std::vector<char*> cStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts the program at path into run: standard input from /dev/null, standard output into a
// pipe whose read end run keeps, standard error to /dev/null unless passed on, no descriptor
// beyond those three, no blocked signals and default handlers.
output::Status spawn(const std::string& path, const ProcessOptions& options, Run& run) {
  std::vector<char*> argv = cStrings(options.argv);
  std::vector<char*> envp = options.env ? cStrings(*options.env) : std::vector<char*>();
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    return Fail(output::Errorf("exec {}: pipe: {}", Quote(options.argv[0]), reason(errno)));
  }
  run.outRead = pipefd[0];
  // The input goes through a socket rather than a pipe: a send with MSG_NOSIGNAL to a program
  // that has gone fails with EPIPE instead of raising SIGPIPE, which would end this process.
  int inputfd[2] = {-1, -1};
  if (options.input && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputfd) != 0) {
    ::close(pipefd[1]);
    return Fail(output::Errorf("exec {}: socketpair: {}", Quote(options.argv[0]), reason(errno)));
  }
  run.inWrite = inputfd[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, inputfd[1], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (!options.passStderr) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  // Descriptors that some library opened without O_CLOEXEC must not reach the program either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The program starts with no blocked signals and default handlers, whatever this process
  // has set up for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int rc = ::posix_spawn(&run.pid, path.c_str(), &actions, &attr, argv.data(),
                         options.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipefd[1]);
  if (inputfd[1] >= 0) ::close(inputfd[1]);
  if (rc != 0) {
    run.pid = -1;
    return Fail(output::Errorf("exec {}: {}", Quote(options.argv[0]), reason(rc)));
  }
  run.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, run.pid, 0));
  return {};
}

// Sends the input (when the program has one) and reads the program's output into result until
// the output is closed and the program has ended, then takes its exit status. A context that ends
// first kills and reaps the program, reports what it got into status (when given) and fails with
// the context's error.
output::Status collect(const Context& ctx, const std::string& name, std::string_view input,
                       Run& run, ProcessResult& result, ProcessResult* status) {
  bool outOpen = true;
  std::string_view pending = input;
  if (pending.empty()) run.closeInput();
  const std::vector<int> wake = ctx.WakeFds();
  while (outOpen || !run.reaped) {
    if (auto err = ctx.Err()) {
      ::kill(run.pid, SIGKILL);
      run.reap(0);
      result.termSignal = SIGKILL;
      if (status) *status = result;
      return Fail(std::move(*err));
    }
    std::vector<pollfd> fds;
    int outIndex = -1, pidIndex = -1, inIndex = -1;
    if (run.inWrite >= 0) {
      inIndex = static_cast<int>(fds.size());
      fds.push_back(pollfd{run.inWrite, POLLOUT, 0});
    }
    if (outOpen) {
      outIndex = static_cast<int>(fds.size());
      fds.push_back(pollfd{run.outRead, POLLIN, 0});
    }
    if (!run.reaped && run.pidfd >= 0) {
      pidIndex = static_cast<int>(fds.size());
      fds.push_back(pollfd{run.pidfd, POLLIN, 0});
    }
    for (int fd : wake) fds.push_back(pollfd{fd, POLLIN, 0});

    int timeout = -1;
    if (auto left = ctx.Remaining())
      timeout = static_cast<int>(std::min<int64_t>(left->count(), INT_MAX));
    // Without a process descriptor (old kernels) the end of a child that closed its output
    // early can only be noticed by looking again now and then.
    if (!outOpen && run.pidfd < 0) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(output::Errorf("wait for {}: {}", Quote(name), reason(errno)));
    }
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      // Sent without waiting: a full socket is polled again, and a program that stopped
      // reading (EPIPE, a reset) simply gets no more.
      ssize_t n = ::send(run.inWrite, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) pending.remove_prefix(static_cast<size_t>(n));
      if (pending.empty() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        run.closeInput();
      }
    }
    if (outIndex >= 0 && fds[outIndex].revents != 0) {
      char buf[65536];
      ssize_t n = ::read(run.outRead, buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        outOpen = false;
        ::close(run.outRead);
        run.outRead = -1;
      }
    }
    if (!run.reaped && ((pidIndex >= 0 && fds[pidIndex].revents != 0) || run.pidfd < 0)) {
      run.reap(WNOHANG);
    }
  }
  if (WIFEXITED(run.wstatus)) {
    result.exitCode = WEXITSTATUS(run.wstatus);
  } else if (WIFSIGNALED(run.wstatus)) {
    result.termSignal = WTERMSIG(run.wstatus);
  }
  return {};
}

}  // namespace

output::Result<ProcessResult> RunProcess(const Context& ctx, const ProcessOptions& options,
                                         ProcessResult* status) {
  if (options.argv.empty()) return Fail(output::Errorf("exec: no command"));
  if (auto err = ctx.Err()) return Fail(std::move(*err));
  QUARN_TRY(auto path, LookPath(options.argv[0]));
  QUARN_TRY_STATUS(checkDir(options.dir));

  Run run;
  QUARN_TRY_STATUS(spawn(path, options, run));
  ProcessResult result;
  QUARN_TRY_STATUS(collect(ctx, options.argv[0], options.input.value_or(""), run, result, status));
  if (status) *status = result;
  if (!result.Success()) {
    return Fail(output::Error(exitText(result)).WithCause(output::Error(ErrExitStatus)));
  }
  return result;
}

output::Status StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail(output::Errorf("exec: no command"));
  QUARN_TRY(auto path, LookPath(argv[0]));
  // Everything the children use is made here: between fork and exec a child of a process
  // with threads may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char** const envp = environ;
  const char* const program = path.c_str();
  sigset_t none;
  sigemptyset(&none);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);

  // The intermediate child starts the program and exits at once, so the program is handed to
  // the system's reaper rather than left to this process.
  const pid_t intermediate = ::fork();
  if (intermediate < 0) {
    return Fail(output::Errorf("exec {}: fork: {}", Quote(argv[0]), reason(errno)));
  }
  if (intermediate == 0) {
    const pid_t programPid = ::fork();
    if (programPid == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      // Descriptors that some library opened without O_CLOEXEC must not reach the program.
      ::syscall(SYS_close_range, 3U, ~0U, 0U);
      for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
      }
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(program, args.data(), envp);
      ::_exit(127);
    }
    ::_exit(programPid < 0 ? 1 : 0);
  }
  int wstatus = 0;
  pid_t r;
  do {
    r = ::waitpid(intermediate, &wstatus, 0);
  } while (r < 0 && errno == EINTR);
  if (r == intermediate && !(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)) {
    return Fail(output::Errorf("exec {}: fork failed", Quote(argv[0])));
  }
  return {};
}

}  // namespace quarn::base
