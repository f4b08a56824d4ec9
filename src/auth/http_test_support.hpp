// The scene of the sign-in tests: the development server with one person, an API client
// without a token pointed at it, a pipe standing in for standard input, a memory stream taking
// the prompts, and a string stream taking the browser step's instructions.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/prompter.hpp"
#include "client/client.hpp"
#include "devserver/server.hpp"

namespace quarn::auth::testing {

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.Start());
    alice = srv.Data().AddUser(devserver::User{.username = "alice", .password = " s3cret "});
    c = client::Client(srv.BaseURL(), "");
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    prompts = open_memstream(&promptBuf, &promptLen);
    prompter = std::make_unique<StdPrompter>(in[0], prompts);
  }
  void TearDown() override {
    prompter.reset();
    close(in[0]);
    closeInput();
    std::fclose(prompts);
    std::free(promptBuf);
  }

  void type(const std::string& text) {
    ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (in[1] >= 0) close(in[1]);
    in[1] = -1;
  }
  // Safe while the flow's paste reader writes prompts: both sides hold the stream's lock.
  std::string promptsWritten() {
    flockfile(prompts);
    std::fflush(prompts);
    std::string text(promptBuf, promptLen);
    funlockfile(prompts);
    return text;
  }
  // Requests the server received with this method and path.
  size_t requestsTo(const std::string& method, const std::string& path) {
    size_t n = 0;
    for (const auto& r : srv.Requests()) n += r.method == method && r.path == path;
    return n;
  }

  devserver::Server srv;
  int64_t alice = 0;
  client::Client c;
  int in[2] = {-1, -1};
  std::FILE* prompts = nullptr;
  char* promptBuf = nullptr;
  size_t promptLen = 0;
  std::unique_ptr<StdPrompter> prompter;
  std::ostringstream out;
};

// The origin and the rest of an absolute http URL.
inline std::pair<std::string, std::string> splitURL(const std::string& url) {
  const size_t slash = url.find('/', url.find("://") + 3);
  return {url.substr(0, slash), url.substr(slash)};
}

// An answer as a browser receives it.
struct Page {
  int status = 0;                                // 0: no answer
  std::map<std::string, std::string> headers{};  // names in lower case, values as sent
  std::string body{};

  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

// One request on a connection of its own, written by hand: the target goes out exactly as
// given and header values come back exactly as sent (cpp-httplib's client decodes them).
inline Page fetch(const std::string& url, const std::string& method = "GET") {
  auto [origin, target] = splitURL(url);
  const std::string hostPort = origin.substr(origin.find("://") + 3);
  const int port = std::stoi(hostPort.substr(hostPort.rfind(':') + 1));
  Page page;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return page;
  }
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + hostPort +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(fd);
    return page;
  }
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  close(fd);
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !raw.starts_with("HTTP/1.1 ")) return page;
  page.status = std::stoi(raw.substr(9, 3));
  page.body = raw.substr(end + 4);
  size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    const size_t next = raw.find("\r\n", line);
    const std::string header = raw.substr(line, next - line);
    const size_t colon = header.find(':');
    std::string name = header.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t value = header.find_first_not_of(' ', colon + 1);
    page.headers[name] = value == std::string::npos ? "" : header.substr(value);
    line = next + 2;
  }
  return page;
}

// A GET as a browser does it; with follow, redirects are followed to where Location says.
inline Page visit(std::string url, bool follow) {
  for (int hops = 0;; ++hops) {
    Page page = fetch(url);
    if (!follow || page.status / 100 != 3 || hops == 10) return page;
    url = page.Header("location");
  }
}

// Connections to 127.0.0.1:port that send a well-formed request head a byte at a time and
// never finish it, for as long as they live or until the server ends them.
class SlowHeads {
 public:
  SlowHeads(int port, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        continue;
      }
      fds_.push_back(fd);
    }
    thread_ = std::thread([this] { trickle(); });
  }
  ~SlowHeads() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  SlowHeads(const SlowHeads&) = delete;
  SlowHeads& operator=(const SlowHeads&) = delete;

  size_t Connected() const { return fds_.size(); }

 private:
  void trickle() {
    const std::string head = "GET /callback?code=slow&state=s HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    std::vector<bool> open(fds_.size(), true);
    for (size_t sent = 0; !stop_; ++sent) {
      const char byte = sent < head.size() ? head[sent] : 'a';
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (open[i]) open[i] = send(fds_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quarn::auth::testing
