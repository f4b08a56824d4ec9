// Checks on one run of the binary that every end-to-end test of the task commands makes: a
// success prints one JSON line and nothing else; a failure prints nothing on standard output
// and one error envelope on standard error.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/run_binary.hpp"

namespace quarn::testsupport {

// The printed JSON of a successful run.
inline nlohmann::json Ok(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n') << r.out;
  return nlohmann::json::parse(r.out, nullptr, false);
}

// A failed run with this code and, when not empty, this message.
inline void Fails(const RunResult& r, const std::string& code, const std::string& message = "") {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  nlohmann::json envelope = nlohmann::json::parse(r.err, nullptr, false);
  EXPECT_EQ(envelope["code"], code) << r.err;
  if (!message.empty()) {
    EXPECT_EQ(envelope["error"], message) << r.err;
  }
}

// The titles of printed tasks, in order.
inline std::vector<std::string> Titles(const nlohmann::json& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.value("title", ""));
  return out;
}

}  // namespace quarn::testsupport
