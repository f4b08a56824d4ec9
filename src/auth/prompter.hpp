// Every question the tool asks goes through a Prompter: the question to standard error, the
// answer from standard input, so standard output stays free for the command's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "output/error.hpp"

namespace quarn::auth {

// The end of input reached before any character of an answer: "EOF".
extern const output::Sentinel ErrEOF;

class Prompter {
 public:
  virtual ~Prompter() = default;
  // The next line without its line ending. A closed input reads as the empty answer.
  virtual output::Result<std::string> ReadLine(std::string_view prompt) = 0;
  // The next line, or the context's error when it ends before any input arrives; then nothing
  // has been taken from the input and the next read still gets the line. A closed input with
  // nothing read is ErrEOF.
  virtual output::Result<std::string> ReadLineContext(const base::Context& ctx,
                                                      std::string_view prompt) = 0;
  // A secret typed without echo on a terminal; a plain line read otherwise.
  virtual output::Result<std::string> ReadPassword(std::string_view prompt) = 0;
};

// A prompter over one input descriptor (standard input by default) with its own read-ahead
// buffer, writing prompts to one stream (standard error by default). Read-ahead data lives in
// this object, so a command makes one and hands it to everything that asks.
class StdPrompter : public Prompter {
 public:
  explicit StdPrompter(int inFd = 0, std::FILE* out = stderr) : in_(inFd), out_(out) {}
  StdPrompter(const StdPrompter&) = delete;
  StdPrompter& operator=(const StdPrompter&) = delete;

  output::Result<std::string> ReadLine(std::string_view prompt) override;
  output::Result<std::string> ReadLineContext(const base::Context& ctx,
                                              std::string_view prompt) override;
  output::Result<std::string> ReadPassword(std::string_view prompt) override;

 private:
  output::Status writePrompt(std::string_view prompt);
  // Waits without consuming anything until the input is readable or the context ends.
  output::Status waitForStdin(const base::Context& ctx);
  // Reads through the next newline (kept in the result); a partial last line at the end of
  // input is returned as it is, nothing at all as ErrEOF.
  output::Result<std::string> readRawLine();
  output::Result<std::string> readSecretFromTerminal();
  bool buffered() const { return start_ < end_; }

  int in_;
  std::FILE* out_;
  std::array<char, 4096> buf_{};
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

std::unique_ptr<StdPrompter> NewStdPrompter();

// Whether the descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace quarn::auth
