// Whole-process figures, measured side by side in one run; it prints them and asserts nothing.
//
//   process_bench [--runs N] [--tasks N] [--no-growth] [--rtt-ms MS [--link-only]] [--quarn PATH]
//
// Start-up: `quarn version`, `quarn prime` outside any repository and an argument error, each
// against a trivial C++ program (bench/trivial.cpp), as wall time per run.
// Throughput: `quarn list` over a project of --tasks tasks (10,000 by default: 200 pages of 50)
// against curl fetching the same pages over one connection in one process, both from a static
// server (bench/static_server.cpp) that answers from pages rendered once in memory, so the
// figures are the clients' own: wall time, CPU time and peak resident memory. Once against a
// server that sends the pages as they are (quarn against curl), once against one that
// compresses them (quarn against curl --compressed). Then the growth to ten times the tasks.
// Before timing, quarn's output is compared byte for byte with what the generic record
// decoder and encoder make of the same pages.
// Round trips: the requests and TCP connections the development server counted for each command.
// Across a link (--rtt-ms, e.g. 50): the same through bench/delay_proxy.cpp, which delays every
// byte by half the round trip each way and a new connection by one round trip more: `quarn
// list` against `curl -Z --parallel-max 8` fetching the same pages side by side, and the wall
// time of each command of a table, turned into round trips by taking away its time on
// loopback. --link-only measures only that; --quarn measures another build of quarn (an older
// one, for figures before and after).
//
// The runs of the programs being compared alternate, so a change in the machine's load touches
// both alike. Figures are min / median / max.
#include <fcntl.h>
#include <signal.h>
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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_decode.hpp"
#include "client/types.hpp"
#include "devserver/paging.hpp"
#include "devserver/records.hpp"
#include "devserver/server.hpp"
#include "devserver/store.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::devserver::Server;

struct Sample {
  double ms = 0;
  double cpuMs = 0;  // user and system time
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
  s.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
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

// Where bench_measure leaves the peak memory of the program it ran; empty: not measured.
std::string peakFile;

// Runs the programs in turn, `runs` rounds, after one warm-up round. With peakFile set, each
// runs under bench_measure, and its peak memory is what that reports.
std::vector<std::vector<Sample>> alternate(const std::vector<Program>& programs, int runs) {
  std::vector<std::vector<Sample>> samples(programs.size());
  for (int round = -1; round < runs; ++round) {
    for (size_t i = 0; i < programs.size(); ++i) {
      std::vector<std::string> argv = programs[i].argv;
      if (!peakFile.empty()) argv.insert(argv.begin(), {MEASURE_BIN, peakFile});
      Sample s = runOnce(argv, programs[i].env, programs[i].dir);
      if (!peakFile.empty()) {
        std::ifstream in(peakFile);
        in >> s.peakKiB;
      }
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

std::vector<double> cpuTimes(const std::vector<Sample>& samples) {
  std::vector<double> ms;
  for (const auto& s : samples) ms.push_back(s.cpuMs);
  return ms;
}

std::vector<double> peaks(const std::vector<Sample>& samples) {
  std::vector<double> mib;
  for (const auto& s : samples) mib.push_back(static_cast<double>(s.peakKiB) / 1024);
  return mib;
}

// Ratios of paired runs (run i of a against run i of b), as min / median / max.
Stats ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return statsOf(r);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the project's tasks as the development server pages them (50 a page, buckets
// expanded), without its filtering: page-1.json ... in dir. Returns the page count.
int renderPages(Server& server, int64_t project, const std::string& dir, size_t* bytes) {
  fs::create_directories(dir);
  *bytes = 0;
  return server.Data().Locked([&](quarn::devserver::Store& store) {
    std::vector<const quarn::devserver::Task*> tasks;
    for (const auto& [id, t] : store.tasks.rows) {
      if (t.project_id == project) tasks.push_back(&t);
    }
    const int pages = static_cast<int>((tasks.size() + 49) / 50);
    for (int page = 1; page <= pages; ++page) {
      auto json = quarn::devserver::Paginate(tasks, {.page = page, .per_page = 50},
                                             [&](const quarn::devserver::Task* t) {
                                               return quarn::devserver::TaskJSON(store, *t, true);
                                             });
      std::string text = json.dump();
      *bytes += text.size();
      std::ofstream(dir + "/page-" + std::to_string(page) + ".json") << text;
    }
    return pages;
  });
}

// The output `quarn list` printed before pages were decoded into rows: every page through
// the generic record decoder, urls filled in, the list through the generic encoder.
std::string referenceList(const std::string& dir, int pages, const std::string& urlPrefix) {
  std::vector<quarn::client::Task> all;
  for (int page = 1; page <= pages; ++page) {
    quarn::client::Paginated<quarn::client::Task> decoded;
    if (!quarn::base::DecodeJson(readFile(dir + "/page-" + std::to_string(page) + ".json"),
                                 decoded)) {
      std::fprintf(stderr, "process_bench: page %d does not decode\n", page);
      std::exit(1);
    }
    for (auto& item : decoded.Items) {
      if (!item) continue;
      item->URL = urlPrefix + std::to_string(item->ID);
      for (auto& [kind, related] : item->RelatedTasks) {
        for (auto& other : related) {
          if (other) other->URL = urlPrefix + std::to_string(other->ID);
        }
      }
      all.push_back(std::move(*item));
    }
  }
  return quarn::base::EncodeJson(all) + "\n";
}

// The static server over the pages in dir, compressing when gzip is set; stopped by kill.
struct StaticServer {
  pid_t pid = -1;
  std::string url;

  StaticServer(const std::string& dir, const std::string& portFile, bool gzip) {
    std::vector<std::string> argv{STATIC_SERVER_BIN, dir, portFile};
    if (gzip) argv.push_back("gzip");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    fs::remove(portFile);
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      std::fprintf(stderr, "process_bench: cannot start the static server\n");
      std::exit(1);
    }
    for (int i = 0; i < 3000 && !fs::exists(portFile); ++i) usleep(10000);
    int port = std::atoi(readFile(portFile).c_str());
    if (port <= 0) {
      std::fprintf(stderr, "process_bench: the static server did not start\n");
      std::exit(1);
    }
    url = "http://127.0.0.1:" + std::to_string(port);
  }
  ~StaticServer() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// The delaying proxy in front of a server on loopback; stopped by kill.
struct DelayProxy {
  pid_t pid = -1;
  std::string url;

  DelayProxy(const std::string& upstream, int rttMs, const std::string& portFile) {
    const std::string upstreamPort = upstream.substr(upstream.rfind(':') + 1);
    std::vector<std::string> argv{DELAY_PROXY_BIN, upstreamPort, std::to_string(rttMs), portFile};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    fs::remove(portFile);
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      std::fprintf(stderr, "process_bench: cannot start the delaying proxy\n");
      std::exit(1);
    }
    for (int i = 0; i < 3000 && !fs::exists(portFile); ++i) usleep(10000);
    int port = std::atoi(readFile(portFile).c_str());
    if (port <= 0) {
      std::fprintf(stderr, "process_bench: the delaying proxy did not start\n");
      std::exit(1);
    }
    url = "http://127.0.0.1:" + std::to_string(port);
  }
  ~DelayProxy() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

void writeConfig(const std::string& repo, const std::string& server, int64_t project, int64_t view,
                 std::map<std::string, int64_t>& bucket, int64_t user,
                 const std::string& identifier) {
  std::ofstream config(repo + "/.quarn.yml");
  config << "server: " << server << "\nproject_id: " << project
         << "\nproject_identifier: " << identifier << "\nview_id: " << view << "\nbuckets:\n"
         << "    todo: " << bucket["Todo"] << "\n    in_progress: " << bucket["In Progress"]
         << "\n    in_review: " << bucket["In Review"] << "\n    done: " << bucket["Done"]
         << "\n    scrapped: " << bucket["Scrapped"] << "\nbot:\n    username: bench\n"
         << "    user_id: " << user << "\nfrontend_url: https://kolvano.example.com\n";
}

void printFigure(const char* label, const Stats& st, const char* unit) {
  std::printf("  %-44s %8.2f %8.2f %8.2f %s\n", label, st.min, st.median, st.max, unit);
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
  int rttMs = 0;
  bool linkOnly = false;
  bool noGrowth = false;  // leaves out the ten times larger project, which takes minutes to make
  std::string quarn = QUARN_BIN;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--link-only") {
      linkOnly = true;
      continue;
    }
    if (flag == "--no-growth") {
      noGrowth = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--tasks") tasks = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--rtt-ms") rttMs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--quarn") quarn = fs::absolute(argv[i + 1]);
    ++i;
  }
  if (linkOnly && rttMs == 0) rttMs = 50;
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

  if (!linkOnly) {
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
  }

  // --- throughput ---
  // The pages are rendered once, for this many tasks and for ten times as many.
  size_t pageBytes = 0;
  const std::string pagesDir = root + "/pages";
  const int pages = renderPages(server, project, pagesDir, &pageBytes);
  const bool growth = !linkOnly && !noGrowth;
  for (int i = tasks + 1; i <= (growth ? 10 * tasks : tasks); ++i) {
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
  size_t bigPageBytes = 0;
  const std::string bigPagesDir = root + "/pages-big";
  const int bigPages = growth ? renderPages(server, project, bigPagesDir, &bigPageBytes) : 0;

  const int throughputRuns = std::max(5, runs / 3);
  const std::string urlPrefix = "https://kolvano.example.com/tasks/";
  const std::string outFile = root + "/list.json";
  auto curlArgsFor = [&](const std::string& base, int count, bool compressed) {
    std::vector<std::string> args{curl, "-s", "-f", "-H", "Authorization: Bearer " + token};
    if (compressed) args.push_back("--compressed");
    for (int page = 1; page <= count; ++page) {
      args.push_back(base + "/api/v2/projects/" + std::to_string(project) +
                     "/tasks?expand=buckets&page=" + std::to_string(page) + "&per_page=50");
    }
    return args;
  };
  // Peak memory from here on is the programs' own, not inherited from this process.
  peakFile = root + "/peak";
  std::vector<double> listMedians;
  double outputMiB = 0;
  for (bool gzip : {false, true}) {
    if (linkOnly) break;
    StaticServer statics(pagesDir, root + "/port", gzip);
    writeConfig(repo, statics.url, project, view, bucket, user, "BEN");
    std::vector<std::string> staticEnv{"PATH=/usr/bin:/bin", "HOME=" + home, "QUARN_TOKEN=" + token,
                                       "QUARN_SERVER=" + statics.url};
    if (!gzip) {
      // Byte for byte what the generic record code writes for the same pages.
      Sample s = runOnce({quarn, "list"}, staticEnv, repo, outFile);
      const std::string got = readFile(outFile);
      const bool same = s.status == 0 && got == referenceList(pagesDir, pages, urlPrefix);
      outputMiB = static_cast<double>(got.size()) / (1 << 20);
      std::printf("\nlist output (%.1f MiB) against the generic decoder and encoder: %s\n",
                  outputMiB, same ? "identical" : "DIFFERENT");
      if (!same) return 1;
    }
    std::printf(
        "\nthroughput: %d tasks in %d pages (%.1f MB), static server on loopback%s, %d runs "
        "each\n  (min / median / max)\n",
        tasks, pages, static_cast<double>(pageBytes) / 1e6, gzip ? " compressing its answers" : "",
        throughputRuns);
    const char* curlLabel = gzip ? "curl --compressed" : "curl";
    auto listed = alternate(
        {
            {curlLabel, curlArgsFor(statics.url, pages, gzip), outside, staticEnv, 0},
            {"quarn list", {quarn, "list"}, repo, staticEnv, 0},
        },
        throughputRuns);
    printFigure(gzip ? "curl --compressed wall" : "curl wall", statsOf(wallTimes(listed[0])), "ms");
    printFigure("quarn list wall", statsOf(wallTimes(listed[1])), "ms");
    printFigure(gzip ? "curl --compressed CPU" : "curl CPU", statsOf(cpuTimes(listed[0])), "ms");
    printFigure("quarn list CPU", statsOf(cpuTimes(listed[1])), "ms");
    printFigure(gzip ? "curl --compressed peak memory" : "curl peak memory",
                statsOf(peaks(listed[0])), "MiB");
    printFigure("quarn list peak memory", statsOf(peaks(listed[1])), "MiB");
    printFigure("ratio quarn / curl, wall", ratios(wallTimes(listed[1]), wallTimes(listed[0])),
                "x");
    printFigure("ratio quarn / curl, CPU", ratios(cpuTimes(listed[1]), cpuTimes(listed[0])), "x");
    if (!gzip) {
      listMedians.push_back(statsOf(wallTimes(listed[1])).median);
      listMedians.push_back(statsOf(peaks(listed[1])).median);
    }
  }
  if (growth) {
    StaticServer statics(bigPagesDir, root + "/port", false);
    writeConfig(repo, statics.url, project, view, bucket, user, "BEN");
    std::vector<std::string> staticEnv{"PATH=/usr/bin:/bin", "HOME=" + home, "QUARN_TOKEN=" + token,
                                       "QUARN_SERVER=" + statics.url};
    Sample s = runOnce({quarn, "list"}, staticEnv, repo, outFile);
    const double bigOutputMiB = static_cast<double>(fs::file_size(outFile)) / (1 << 20);
    if (s.status != 0) return 1;
    std::printf("\ngrowth: %d tasks in %d pages (%.1f MB), same server, %d runs\n", 10 * tasks,
                bigPages, static_cast<double>(bigPageBytes) / 1e6, throughputRuns);
    auto big = alternate({{"quarn list", {quarn, "list"}, repo, staticEnv, 0}}, throughputRuns);
    const Stats wall = statsOf(wallTimes(big[0]));
    const Stats peak = statsOf(peaks(big[0]));
    printFigure("quarn list wall", wall, "ms");
    printFigure("quarn list peak memory", peak, "MiB");
    std::printf(
        "  time: %.2fx the %d-task median; memory grew by %.1f MiB for %.1f MiB more "
        "output\n",
        wall.median / listMedians[0], tasks, peak.median - listMedians[1],
        bigOutputMiB - outputMiB);
  }
  writeConfig(repo, server.BaseURL(), project, view, bucket, user, "BEN");
  peakFile.clear();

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

  if (rttMs > 0) {
    // --- across a link ---
    const int linkRuns = std::max(3, runs / 4);
    {
      StaticServer statics(pagesDir, root + "/port", false);
      DelayProxy link(statics.url, rttMs, root + "/proxy-port");
      writeConfig(repo, link.url, project, view, bucket, user, "BEN");
      std::vector<std::string> linkEnv{"PATH=/usr/bin:/bin", "HOME=" + home, "QUARN_TOKEN=" + token,
                                       "QUARN_SERVER=" + link.url};
      std::vector<std::string> curlArgs = curlArgsFor(link.url, pages, false);
      curlArgs.insert(curlArgs.begin() + 1, {"-Z", "--parallel-max", "8"});
      std::printf(
          "\nacross a link of %d ms round trip: %d tasks in %d pages, static server behind the "
          "delaying proxy, %d runs each\n  (min / median / max)\n",
          rttMs, tasks, pages, linkRuns);
      auto listed = alternate(
          {
              {"curl -Z --parallel-max 8", curlArgs, outside, linkEnv, 0},
              {"quarn list", {quarn, "list"}, repo, linkEnv, 0},
          },
          linkRuns);
      printFigure("curl -Z --parallel-max 8 wall", statsOf(wallTimes(listed[0])), "ms");
      printFigure("quarn list wall", statsOf(wallTimes(listed[1])), "ms");
      printFigure("ratio quarn / curl, wall", ratios(wallTimes(listed[1]), wallTimes(listed[0])),
                  "x");
    }

    // The commands of the table, each against the development server once directly and once
    // behind the proxy, in turn; what the proxy adds, in round trips, is the command's.
    // Few enough tasks that the project stays one page: a claim and an update of the same tasks
    // each run (what is already done answers 409, and counts as done), and a ready task for
    // every claim --next.
    for (int i = 1; i <= 16; ++i) {
      quarn::devserver::Task t{.project_id = small, .title = "Link task " + std::to_string(i)};
      t.buckets[smallView] = smallBucket["Todo"];
      d.AddTask(t);
    }
    run({"/usr/bin/git", "-C", repo, "-c", "user.email=b@example.com", "-c", "user.name=b",
         "commit", "-q", "--allow-empty", "-m", "bench"},
        root);
    DelayProxy link(server.BaseURL(), rttMs, root + "/proxy-port");
    auto smallConfig = [&](const std::string& url) {
      std::ofstream config(repo + "/.quarn.yml");
      config << "server: " << url << "\nproject_id: " << small
             << "\nproject_identifier: SML\nview_id: " << smallView << "\nbuckets:\n"
             << "    todo: " << smallBucket["Todo"]
             << "\n    in_progress: " << smallBucket["In Progress"]
             << "\n    in_review: " << smallBucket["In Review"]
             << "\n    done: " << smallBucket["Done"]
             << "\n    scrapped: " << smallBucket["Scrapped"]
             << "\nbot:\n    username: bench\n    user_id: " << user
             << "\nfrontend_url: https://kolvano.example.com\n";
    };
    struct LinkCommand {
      std::string label;
      std::function<std::vector<std::string>(int)> args;  // by the number of the run
      std::function<void(int)> before;
    };
    int branches = 0;
    const std::vector<LinkCommand> table{
        {"show SML-3",
         [](int) {
           return std::vector<std::string>{"show", "SML-3"};
         },
         {}},
        {"show SML-3 --comments",
         [](int) {
           return std::vector<std::string>{"show", "SML-3", "--comments"};
         },
         {}},
        {"claim SML-4 (new branch label)",
         [](int) {
           return std::vector<std::string>{"claim", "SML-4"};
         },
         [&](int) {
           run({"/usr/bin/git", "-C", repo, "checkout", "-q", "-B",
                "bench-" + std::to_string(++branches)},
               root);
         }},
        {"create -s in-progress --label a --parent N --blocked-by M",
         [](int) {
           return std::vector<std::string>{"create", "Linked",   "-s",    "in-progress",  "--label",
                                           "a",      "--parent", "SML-1", "--blocked-by", "SML-2"};
         },
         {}},
        {"update SML-5 --blocked-by SML-6",
         [](int) {
           return std::vector<std::string>{"update", "SML-5", "--blocked-by", "SML-6"};
         },
         {}},
        {"claim --next",
         [](int) {
           return std::vector<std::string>{"claim", "--next"};
         },
         {}},
    };
    std::printf(
        "\ncommands across the link: requests and connections the server counted, wall time "
        "behind the proxy (median), and what the proxy added in round trips of %d ms "
        "(min / median / max), %d runs each\n",
        rttMs, linkRuns);
    const std::vector<std::string> directEnv{"PATH=/usr/bin:/bin", "HOME=" + home,
                                             "QUARN_TOKEN=" + token,
                                             "QUARN_SERVER=" + server.BaseURL()};
    const std::vector<std::string> linkEnv{"PATH=/usr/bin:/bin", "HOME=" + home,
                                           "QUARN_TOKEN=" + token, "QUARN_SERVER=" + link.url};
    int number = 0;
    for (const auto& command : table) {
      std::vector<double> linked, trips;
      size_t requests = 0;
      int64_t connections = 0;
      for (int round = -1; round < linkRuns; ++round) {
        std::vector<std::string> args{quarn};
        if (command.before) command.before(number);
        auto more = command.args(number++);
        args.insert(args.end(), more.begin(), more.end());
        smallConfig(server.BaseURL());
        Sample direct = runOnce(args, directEnv, repo);
        if (command.before) command.before(number);
        more = command.args(number++);
        args.resize(1);
        args.insert(args.end(), more.begin(), more.end());
        smallConfig(link.url);
        server.ClearRequests();
        const int64_t connectionsBefore = server.ConnectionCount();
        Sample across = runOnce(args, linkEnv, repo);
        if (direct.status != 0 || across.status != 0) {
          std::fprintf(stderr, "process_bench: quarn %s failed\n", command.label.c_str());
          return 1;
        }
        requests = server.Requests().size();
        connections = server.ConnectionCount() - connectionsBefore;
        // QUARN_BENCH_TRACE=1 shows what the command sent, in the order it arrived.
        if (round < 0 && std::getenv("QUARN_BENCH_TRACE") != nullptr) {
          for (const auto& r : server.Requests()) {
            std::printf("    conn %lld  %s %s?%s\n", static_cast<long long>(r.connection),
                        r.method.c_str(), r.path.c_str(), r.query.c_str());
          }
        }
        if (round < 0) continue;
        linked.push_back(across.ms);
        trips.push_back((across.ms - direct.ms) / rttMs);
      }
      const Stats t = statsOf(trips);
      std::printf("  quarn %-58s %2zu req %2lld conn %8.1f ms   %4.2f / %4.2f / %4.2f\n",
                  command.label.c_str(), requests, static_cast<long long>(connections),
                  statsOf(linked).median, t.min, t.median, t.max);
    }
    smallConfig(server.BaseURL());
  }

  server.Stop();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
