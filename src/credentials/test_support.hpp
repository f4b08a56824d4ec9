// Helpers for tests that change process-wide state: environment variables and the chain's
// warning stream, each put back afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "credentials/store.hpp"
#include "fsutil/state_dir.hpp"

namespace quarn::credentials::testing {

class ScopedEnv {
 public:
  // Sets name to value, or unsets it when value is empty-optional.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Replaces the password database's home directory (empty: none), so that a test without an
// absolute HOME never reaches the real user's home.
class ScopedPasswdHome {
 public:
  explicit ScopedPasswdHome(std::string home) : saved_(fsutil::PasswordDatabaseHome) {
    answer() = std::move(home);
    fsutil::PasswordDatabaseHome = [] { return answer(); };
  }
  ~ScopedPasswdHome() { fsutil::PasswordDatabaseHome = saved_; }
  ScopedPasswdHome(const ScopedPasswdHome&) = delete;
  ScopedPasswdHome& operator=(const ScopedPasswdHome&) = delete;

 private:
  static std::string& answer() {
    static std::string home;
    return home;
  }
  std::string (*saved_)();
};

// Captures what the chain writes to ChainStderr.
class ChainStderrCapture {
 public:
  ChainStderrCapture() : saved_(ChainStderr), file_(std::tmpfile()) { ChainStderr = file_; }
  ~ChainStderrCapture() {
    ChainStderr = saved_;
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  std::FILE* saved_;
  std::FILE* file_;
};

}  // namespace quarn::credentials::testing
