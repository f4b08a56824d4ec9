// quarn-devserver: the development server as a program, for the demo and for scripts.
//
//   quarn-devserver --listen HOST:PORT [--seed demo] [--frontend-url URL]
//
// Serves until SIGINT or SIGTERM, then exits with 0. Port 0 picks a free port. Standard output
// carries lines of the form "<key> <value…>", each flushed as written:
//
//   http://127.0.0.1:3456         always first: the base URL to give quarn
//   user demo demo                with --seed demo: username and password of the person
//   token tk_0123…                their personal token (full access)
//   project 1 DEMO Demo           the project's id, identifier and title
//   view 4                        the id of its Kanban view
//   bucket 1 Todo                 one line per bucket of that view: id, then title
//   bucket 2 In Progress
//   …
//   ready                         last: everything above has been printed
//
// Usage mistakes print a message on standard error and exit with 2; a port that cannot be bound
// exits with 1.
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "devserver/server.hpp"

namespace {

using quarn::devserver::Bucket;
using quarn::devserver::Project;
using quarn::devserver::Server;
using quarn::devserver::Token;
using quarn::devserver::User;
using quarn::devserver::View;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "quarn-devserver: %s\n"
               "usage: quarn-devserver --listen HOST:PORT [--seed demo] [--frontend-url URL]\n",
               problem.c_str());
  return 2;
}

// The demo: one person with a token, and a project whose Kanban view has the five buckets quarn
// maps its statuses to.
void seedDemo(Server& srv) {
  auto& d = srv.Data();
  const int64_t user = d.AddUser(User{.username = "demo", .name = "Demo User", .password = "demo"});
  const std::string token = d.AddToken(Token{.owner_id = user, .title = "demo"});
  const int64_t project =
      d.AddProject(Project{.title = "Demo", .identifier = "DEMO", .owner_id = user});
  d.AddView(View{.project_id = project, .title = "List", .view_kind = "list", .position = 1});
  const int64_t view = d.AddView(
      View{.project_id = project, .title = "Kanban", .view_kind = "kanban", .position = 2});
  say("user demo demo");
  say("token " + token);
  say(fmt::format("project {} DEMO Demo", project));
  say(fmt::format("view {}", view));
  double position = 1;
  for (const char* title : {"Todo", "In Progress", "In Review", "Done", "Scrapped"}) {
    const int64_t bucket =
        d.AddBucket(Bucket{.view_id = view, .title = title, .position = position++});
    say(fmt::format("bucket {} {}", bucket, title));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen;
  std::string seed;
  std::string frontend_url;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--listen") {
      if (!value(listen)) return usage("--listen needs HOST:PORT");
    } else if (arg == "--seed") {
      if (!value(seed)) return usage("--seed needs a name");
    } else if (arg == "--frontend-url") {
      if (!value(frontend_url)) return usage("--frontend-url needs a URL");
    } else if (arg == "-h" || arg == "--help") {
      usage("serves the Kolvano API subset that quarn uses, in memory");
      return 0;
    } else {
      return usage(fmt::format("unknown argument \"{}\"", arg));
    }
  }
  if (listen.empty()) return usage("--listen is required");
  if (!seed.empty() && seed != "demo") return usage(fmt::format("unknown seed \"{}\"", seed));
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return usage("--listen needs HOST:PORT");
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  try {
    size_t used = 0;
    port = std::stoi(listen.substr(colon + 1), &used);
    if (used != listen.size() - colon - 1) port = -1;
  } catch (const std::exception&) {
    port = -1;
  }
  if (host.empty() || port < 0 || port > 65535) return usage("--listen needs HOST:PORT");

  // Every thread the server starts inherits this mask, so only sigwait below sees the signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Server srv;
  if (auto started = srv.Start(host, port); !started) {
    std::fprintf(stderr, "quarn-devserver: %s\n", started.error().c_str());
    return 1;
  }
  srv.Data().SetFrontendURL(frontend_url);
  say(srv.BaseURL());
  if (seed == "demo") seedDemo(srv);
  say("ready");

  int received = 0;
  sigwait(&signals, &received);
  srv.Stop();
  return 0;
}
