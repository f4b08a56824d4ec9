// A prompter for tests that answers from a script and records the questions; an exhausted
// script reads as a closed input.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "auth/prompter.hpp"

namespace quarn::bootstrap {

class ScriptedPrompter : public auth::Prompter {
 public:
  explicit ScriptedPrompter(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}
  output::Result<std::string> ReadLine(std::string_view prompt) override {
    prompts.emplace_back(prompt);
    if (answers_.empty()) return std::string();
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  output::Result<std::string> ReadLineContext(const base::Context&, std::string_view p) override {
    return ReadLine(p);
  }
  output::Result<std::string> ReadPassword(std::string_view p) override { return ReadLine(p); }

  std::vector<std::string> prompts;

 private:
  std::deque<std::string> answers_;
};

}  // namespace quarn::bootstrap
