// A link with a round-trip time, on loopback: a TCP proxy that delays every byte by half the
// round trip in each direction, so that a client in front of it meets a server as across a
// network, whatever protocol they speak.
//
//   bench_delay_proxy UPSTREAM_PORT RTT_MS PORT_FILE
//
// Bytes go on in the order they came, each chunk RTT/2 after it was read. A new connection
// costs what its handshake would: the client's connection to the proxy is made at once, so
// nothing it sends leaves before a round trip (SYN and SYN-ACK) after it connected; a
// connection made ahead of its first request has paid that by then. Bandwidth is not limited. The
// chosen loopback port is written to PORT_FILE once the proxy listens; it runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_listener.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int upstreamPort = 0;
Clock::duration oneWay{};

// One direction of a connection: what was read, each chunk with the time it may be written.
struct Pipe {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::pair<Clock::time_point, std::string>> chunks;
  bool ended = false;  // the reading side saw the end (or an error)
};

// Reads what arrives from `from` into the pipe, each chunk to be written on one way later,
// and none before `open`: the time the connection's handshake would have ended.
void readInto(int from, Pipe& pipe, Clock::time_point open) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(from, buffer, sizeof buffer, 0);
    std::lock_guard lock(pipe.mu);
    if (n <= 0) {
      pipe.ended = true;
      pipe.ready.notify_all();
      return;
    }
    pipe.chunks.emplace_back(std::max(Clock::now(), open) + oneWay, std::string(buffer, n));
    pipe.ready.notify_all();
  }
}

void writeFrom(Pipe& pipe, int to) {
  for (;;) {
    std::pair<Clock::time_point, std::string> chunk;
    {
      std::unique_lock lock(pipe.mu);
      pipe.ready.wait(lock, [&] { return pipe.ended || !pipe.chunks.empty(); });
      if (pipe.chunks.empty()) break;
      chunk = std::move(pipe.chunks.front());
      pipe.chunks.pop_front();
    }
    std::this_thread::sleep_until(chunk.first);
    size_t sent = 0;
    while (sent < chunk.second.size()) {
      ssize_t n = send(to, chunk.second.data() + sent, chunk.second.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        shutdown(to, SHUT_RDWR);
        return;
      }
      sent += static_cast<size_t>(n);
    }
  }
  shutdown(to, SHUT_WR);
}

void relay(int client) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(upstreamPort));
  if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(server);
    close(client);
    return;
  }
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The client's connect returned at once; across the link its SYN and the server's SYN-ACK
  // would have taken a round trip, so nothing it sends leaves before then.
  const Clock::time_point accepted = Clock::now();
  auto up = std::make_shared<Pipe>();
  auto down = std::make_shared<Pipe>();
  std::thread t1([=] { readInto(client, *up, accepted + 2 * oneWay); });
  std::thread t2([=] { writeFrom(*up, server); });
  std::thread t3([=] { readInto(server, *down, accepted); });
  std::thread t4([=] { writeFrom(*down, client); });
  t1.join();
  t2.join();
  t3.join();
  t4.join();
  close(server);
  close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_delay_proxy UPSTREAM_PORT RTT_MS PORT_FILE\n");
    return 2;
  }
  upstreamPort = std::atoi(argv[1]);
  oneWay = std::chrono::microseconds(std::atoi(argv[2]) * 500);
  const int listener = ListenOnLoopback("bench_delay_proxy", argv[3]);
  if (listener < 0) return 1;
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(relay, fd).detach();
  }
}
