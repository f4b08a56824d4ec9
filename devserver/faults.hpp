// Injected failures: a rule picks requests by method and path and makes the server answer them
// badly, late, or not at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::devserver {

// The requests a rule holds until enough of them are held at once (Fault::together).
struct Gathering {
  std::mutex mu;
  std::condition_variable arrived;
  int held = 0;
  bool complete = false;  // the number was reached: every request of the rule passes
};

struct Fault {
  std::string method = "*";  // "*" matches every method
  // The request path without the query, e.g. "/api/v2/tasks/*". "*" stands for any run of
  // characters within one path segment, "**" for any run across segments; everything else
  // matches itself.
  std::string path{};
  int times = -1;  // how many matching requests the rule applies to; -1: all of them
  int skip = 0;    // matching requests served normally before the rule applies

  // Runs first, on the server's thread and outside the data's lock, when the rule applies: how
  // a test changes the data between two requests of one command, as another client would.
  std::function<void()> before{};
  std::chrono::milliseconds delay{0};  // wait this long before doing anything else
  bool close_connection = false;       // then drop the connection without an answer
  // Then answer with this status instead of serving the request (0: serve it normally, after
  // the delay). An empty body is sent as {"message":"injected failure"}.
  int status = 0;
  // With status: serve the request first (its changes are made) and answer with status in
  // place of its own answer, as a proxy does whose server acted and whose answer was lost.
  bool act_first = false;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};  // e.g. {"Retry-After", "120"}
  // Or serve the request, but reset the connection once this many bytes of the answer (head
  // and body) are sent; -1: never.
  int64_t reset_after_bytes = -1;
  // Before all else, hold each matching request until this many of them are held at once;
  // then they all go on. Only a client that sends them side by side gets them answered: one
  // held for patience is answered 500 "not sent side by side" instead.
  int together = 0;
  std::chrono::milliseconds patience{10'000};
  std::shared_ptr<Gathering> gathering{};  // made by FaultSet::Add when together is set
};

// Whether path matches pattern in the sense of Fault::path.
bool PathMatches(std::string_view pattern, std::string_view path);

class FaultSet {
 public:
  void Add(Fault f);
  void Clear();
  // The first rule that matches and still applies, counting this use of it.
  std::optional<Fault> Take(std::string_view method, std::string_view path);

 private:
  std::mutex mu_;
  std::vector<Fault> faults_;
};

}  // namespace quarn::devserver
