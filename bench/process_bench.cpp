// Whole-process figures, measured side by side in one run; it prints them and asserts nothing.
//
//   process_bench [--runs N] [--tasks N]
//
// Start-up: `quarn version`, `quarn prime` outside any repository and an argument error, each
// against a trivial C++ program (bench/trivial.cpp), as wall time per run.
// Throughput: `quarn list` over a project of --tasks tasks (10,000 by default: 200 pages of 50)
// from the development server, against curl fetching the same pages over one connection in one
// process; and quarn's peak resident memory.
// Round trips: the requests and TCP connections the development server counted for each command.
//
// The runs of the programs being compared alternate, so a change in the machine's load touches
// both alike. Figures are min / median / max.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devserver/server.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::devserver::Server;

struct Sample {
  double ms = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs argv in dir with exactly env, standard output and error to /dev/null (or out when given).
Sample runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& dir, const std::string& out = "/dev/null") {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // posix_spawn starts the child without copying this process (which holds the server and
  // its tasks), so the figures are the programs' own rather than the cost of a fork.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return Sample{};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Sample s;
  s.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  s.peakKiB = usage.ru_maxrss;
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

struct Stats {
  double min = 0, median = 0, max = 0;
};

Stats statsOf(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  const size_t n = xs.size();
  const double median = n % 2 == 1 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
  return {xs.front(), median, xs.back()};
}

struct Program {
  std::string label;
  std::vector<std::string> argv;
  std::string dir;
  std::vector<std::string> env;
  int expectStatus = 0;
};

// Runs the programs in turn, `runs` rounds, after one warm-up round.
std::vector<std::vector<Sample>> alternate(const std::vector<Program>& programs, int runs) {
  std::vector<std::vector<Sample>> samples(programs.size());
  for (int round = -1; round < runs; ++round) {
    for (size_t i = 0; i < programs.size(); ++i) {
      Sample s = runOnce(programs[i].argv, programs[i].env, programs[i].dir);
      if (s.status != programs[i].expectStatus) {
        std::fprintf(stderr, "process_bench: %s exited with %d, expected %d\n",
                     programs[i].label.c_str(), s.status, programs[i].expectStatus);
        std::exit(1);
      }
      if (round >= 0) samples[i].push_back(s);
    }
  }
  return samples;
}

std::vector<double> wallTimes(const std::vector<Sample>& samples) {
  std::vector<double> ms;
  for (const auto& s : samples) ms.push_back(s.ms);
  return ms;
}

void printRow(const std::string& label, const Stats& st, double baseline) {
  std::printf("  %-34s %8.2f %8.2f %8.2f ms   %5.2fx\n", label.c_str(), st.min, st.median, st.max,
              st.median / baseline);
}

std::string makeDir(const std::string& path) {
  fs::create_directories(path);
  return path;
}

void run(const std::vector<std::string>& argv, const std::string& dir) {
  Sample s = runOnce(argv, {"PATH=/usr/bin:/bin", "HOME=" + dir}, dir);
  if (s.status != 0) {
    std::fprintf(stderr, "process_bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  int tasks = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--tasks") tasks = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string quarn = QUARN_BIN;
  const std::string trivial = TRIVIAL_BIN;
  const std::string curl = "/usr/bin/curl";

  // A scratch area: a home, a repository tied to the project, and a directory outside any
  // repository.
  const std::string root = fs::temp_directory_path() / ("quarn-bench-" + std::to_string(getpid()));
  const std::string home = makeDir(root + "/home");
  const std::string repo = makeDir(root + "/repo");
  const std::string outside = makeDir(root + "/outside");

  Server server;
  if (auto started = server.Start(); !started) {
    std::fprintf(stderr, "process_bench: %s\n", started.error().c_str());
    return 1;
  }
  auto& d = server.Data();
  const int64_t user = d.AddUser({.username = "bench", .password = "bench"});
  const std::string token = d.AddToken({.owner_id = user});
  const int64_t project = d.AddProject({.title = "Bench", .identifier = "BEN", .owner_id = user});
  const int64_t view = d.AddView({.project_id = project, .title = "Kanban", .view_kind = "kanban"});
  std::map<std::string, int64_t> bucket;
  for (const char* title : {"Todo", "In Progress", "In Review", "Done", "Scrapped"}) {
    bucket[title] = d.AddBucket({.view_id = view, .title = title});
  }
  const int64_t backend = d.AddLabel({.title = "quarn:backend"});
  const int64_t security = d.AddLabel({.title = "quarn:security"});
  for (int i = 1; i <= tasks; ++i) {
    quarn::devserver::Task t{.project_id = project,
                             .title = "Task " + std::to_string(i) + ": rate-limit the login form",
                             .description =
                                 "<p>Repeated failed logins from one address should "
                                 "be slowed down; answer 429 after five failures.</p>",
                             .priority = i % 5};
    t.buckets[view] = bucket["Todo"];
    t.labels = {backend, security};
    d.AddTask(t);
  }

  run({"/usr/bin/git", "init", "-q", "-b", "main", repo}, root);
  {
    std::ofstream config(repo + "/.quarn.yml");
    config << "server: " << server.BaseURL() << "\nproject_id: " << project
           << "\nproject_identifier: BEN\nview_id: " << view << "\nbuckets:\n"
           << "    todo: " << bucket["Todo"] << "\n    in_progress: " << bucket["In Progress"]
           << "\n    in_review: " << bucket["In Review"] << "\n    done: " << bucket["Done"]
           << "\n    scrapped: " << bucket["Scrapped"] << "\nbot:\n    username: bench\n"
           << "    user_id: " << user << "\nfrontend_url: https://kolvano.example.com\n";
  }
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home, "QUARN_TOKEN=" + token,
                                     "QUARN_SERVER=" + server.BaseURL()};

  // --- start-up ---
  std::printf("start-up, %d runs each (min / median / max wall time, ratio of medians)\n", runs);
  auto startup = alternate(
      {
          {"trivial C++ program", {trivial}, outside, env, 0},
          {"quarn version", {quarn, "version"}, outside, env, 0},
          {"quarn prime (outside a repository)", {quarn, "prime"}, outside, env, 0},
          {"quarn show (argument error)", {quarn, "show"}, outside, env, 1},
      },
      runs);
  const Stats base = statsOf(wallTimes(startup[0]));
  const char* startupLabels[] = {"trivial C++ program", "quarn version",
                                 "quarn prime (outside a repository)",
                                 "quarn show (argument error)"};
  for (size_t i = 0; i < startup.size(); ++i) {
    printRow(startupLabels[i], statsOf(wallTimes(startup[i])), base.median);
  }

  // --- throughput ---
  const int pages = (tasks + 49) / 50;
  std::vector<std::string> curlArgs{curl, "-s", "-f", "-H", "Authorization: Bearer " + token};
  for (int page = 1; page <= pages; ++page) {
    curlArgs.push_back(server.BaseURL() + "/api/v2/projects/" + std::to_string(project) +
                       "/tasks?expand=buckets&filter=done+%3D+false&page=" + std::to_string(page) +
                       "&per_page=50");
  }
  const int throughputRuns = std::max(1, runs / 3);
  std::printf("\nthroughput: %d tasks in %d pages, %d runs each\n", tasks, pages, throughputRuns);
  auto listed = alternate(
      {
          {"curl, the same pages, one connection", curlArgs, outside, env, 0},
          {"quarn list", {quarn, "list"}, repo, env, 0},
      },
      throughputRuns);
  const Stats curlStats = statsOf(wallTimes(listed[0]));
  printRow("curl, the same pages, one connection", curlStats, curlStats.median);
  printRow("quarn list", statsOf(wallTimes(listed[1])), curlStats.median);
  long peak = 0;
  for (const auto& s : listed[1]) peak = std::max(peak, s.peakKiB);
  std::printf("  quarn list peak resident memory: %.1f MiB (largest of the runs)\n",
              static_cast<double>(peak) / 1024);

  // --- round trips ---
  // A small project of its own, so the commands see a few tasks rather than thousands.
  const int64_t small = d.AddProject({.title = "Small", .identifier = "SML", .owner_id = user});
  const int64_t smallView =
      d.AddView({.project_id = small, .title = "Kanban", .view_kind = "kanban"});
  std::map<std::string, int64_t> smallBucket;
  for (const char* title : {"Todo", "In Progress", "In Review", "Done", "Scrapped"}) {
    smallBucket[title] = d.AddBucket({.view_id = smallView, .title = title});
  }
  {
    std::ofstream config(repo + "/.quarn.yml");
    config << "server: " << server.BaseURL() << "\nproject_id: " << small
           << "\nproject_identifier: SML\nview_id: " << smallView << "\nbuckets:\n"
           << "    todo: " << smallBucket["Todo"]
           << "\n    in_progress: " << smallBucket["In Progress"]
           << "\n    in_review: " << smallBucket["In Review"]
           << "\n    done: " << smallBucket["Done"] << "\n    scrapped: " << smallBucket["Scrapped"]
           << "\nbot:\n    username: bench\n    user_id: " << user
           << "\nfrontend_url: https://kolvano.example.com\n";
  }
  for (int i = 1; i <= 3; ++i) {
    quarn::devserver::Task t{.project_id = small, .title = "Small task " + std::to_string(i)};
    t.buckets[smallView] = smallBucket["Todo"];
    d.AddTask(t);
  }
  std::printf("\nround trips per command (requests / TCP connections the server counted)\n");
  const std::vector<std::vector<std::string>> commands{
      {"list"},
      {"list", "--ready"},
      {"list", "--mine"},
      {"show", "SML-1"},
      {"create", "New task", "--label", "backend,security", "-d", "<p>text</p>"},
      {"claim", "SML-1"},
      {"update", "SML-1", "-s", "in-review", "--comment", "<p>done</p>"},
      {"update", "SML-2", "--title", "Renamed", "--label-add", "x", "--label-remove", "backend"},
      {"api", "GET", "/projects"},
      {"prime"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> args{quarn};
    args.insert(args.end(), command.begin(), command.end());
    server.ClearRequests();
    const int64_t connectionsBefore = server.ConnectionCount();
    Sample s = runOnce(args, env, repo);
    std::string line = "quarn";
    for (const auto& word : command) line += " " + word;
    std::printf("  %-70s %3zu / %lld%s\n", line.c_str(), server.Requests().size(),
                static_cast<long long>(server.ConnectionCount() - connectionsBefore),
                s.status == 0 ? "" : "   (failed)");
  }

  server.Stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
