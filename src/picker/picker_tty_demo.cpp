// Runs the project picker on a fixed project list for the real-terminal tests. The outcome
// goes to the file named by the first argument ("picked <id> <title>", "create", "canceled"
// or "error: <message>"); the process id goes to "<file>.pid" before the picker starts.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "picker/picker.hpp"

namespace {

quarn::client::Project project(int64_t id, std::string title, int64_t parent, double position,
                               std::string identifier) {
  quarn::client::Project p;
  p.ID = id;
  p.Title = std::move(title);
  p.ParentProjectID = parent;
  p.Position = position;
  p.Identifier = std::move(identifier);
  return p;
}

// Written whole under a temporary name, then renamed, so a reader never sees half of it.
void writeFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  std::ofstream(tmp) << text;
  std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picker_tty_demo <outcome file>\n");
    return 2;
  }
  std::string out = argv[1];
  const std::vector<quarn::client::Project> projects = {
      project(4, "Design System", 3, 1, "DS"), project(1, "Backend", 0, 1, "BE"),
      project(2, "API Gateway", 1, 1, "API"),  project(3, "Frontend", 0, 2, "FE"),
      project(5, "Mobile", 0, 3, ""),
  };
  writeFile(out + ".pid", std::to_string(::getpid()));
  auto result = quarn::picker::Pick(projects);
  std::string outcome;
  if (!result) {
    outcome = result.error().Is(quarn::picker::ErrCanceled) ? "canceled"
                                                            : "error: " + result.error().message();
  } else if (result->CreateNew) {
    outcome = "create";
  } else if (result->Project) {
    outcome = "picked " + std::to_string(result->Project->ID) + " " + result->Project->Title;
  } else {
    outcome = "nothing";
  }
  writeFile(out, outcome + "\n");
  return 0;
}
