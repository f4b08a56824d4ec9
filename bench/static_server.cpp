// A server that costs nothing: it answers GET requests for pages of tasks from answers
// rendered once, in memory, over keep-alive HTTP/1.1 on loopback, so that what a benchmark
// measures is the client alone.
//
//   bench_static_server DIR PORT_FILE [gzip]
//
// DIR holds page-1.json ... page-N.json. A request whose query has page=K gets page K (an
// empty page past the end), gzip-compressed when the server was started with "gzip" and the
// request accepts it; anything else answers 404.
// The chosen loopback port is written to PORT_FILE once the server listens. One thread per
// connection; every answer leaves in one send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_listener.hpp"

namespace {

struct Answer {
  std::string plain;    // head and body
  std::string gzipped;  // head and gzip-compressed body
};

std::string gzip(std::string_view data) {
  z_stream z{};
  // 15 + 16: a gzip wrapper around the deflate stream.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string head(int status, size_t length, bool gzipped) {
  std::string h = status == 200 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
  h += "Content-Type: application/json; charset=utf-8\r\nContent-Length: ";
  h += std::to_string(length);
  h += "\r\n";
  if (gzipped) h += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n";
  h += "\r\n";
  return h;
}

Answer answerFor(const std::string& body, int status = 200) {
  std::string z = gzip(body);
  return {head(status, body.size(), false) + body, head(status, z.size(), true) + z};
}

std::vector<Answer> pages;  // pages[0] is the empty page past the end
Answer notFound;
bool compressAnswers = false;

bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool hasGzip(std::string_view headers) {
  size_t at = 0;
  while ((at = headers.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    std::string_view line = headers.substr(at, headers.find("\r\n", at) - at);
    if (line.size() > 16 && strncasecmp(line.data(), "accept-encoding:", 16) == 0) {
      return line.find("gzip") != std::string_view::npos;
    }
  }
  return false;
}

const Answer& route(std::string_view requestLine) {
  // "GET /api/v2/projects/1/tasks?expand=buckets&page=3&per_page=50 HTTP/1.1"
  if (requestLine.substr(0, 4) != "GET ") return notFound;
  std::string_view target = requestLine.substr(4, requestLine.find(' ', 4) - 4);
  if (target.find("/tasks") == std::string_view::npos) return notFound;
  size_t q = target.find('?');
  if (q == std::string_view::npos) return pages.size() > 1 ? pages[1] : pages[0];
  size_t at = q;
  while ((at = target.find("page=", at)) != std::string_view::npos) {
    char before = target[at - 1];
    at += 5;
    if (before != '?' && before != '&') continue;
    size_t k = std::strtoul(std::string(target.substr(at, 10)).c_str(), nullptr, 10);
    return k >= 1 && k < pages.size() ? pages[k] : pages[0];
  }
  return pages.size() > 1 ? pages[1] : pages[0];
}

void serve(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  char chunk[16384];
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string_view request(buffer.data(), end + 2);
    std::string_view line = request.substr(0, request.find("\r\n"));
    const Answer& answer = route(line);
    bool ok = sendAll(fd, compressAnswers && hasGzip(request) ? answer.gzipped : answer.plain);
    buffer.erase(0, end + 4);
    if (!ok) break;
  }
  close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "gzip")) {
    std::fprintf(stderr, "usage: bench_static_server DIR PORT_FILE [gzip]\n");
    return 2;
  }
  compressAnswers = argc == 4;
  const std::string dir = argv[1];
  int total = 0;
  std::vector<Answer> rendered;
  for (int k = 1;; ++k) {
    std::ifstream probe(dir + "/page-" + std::to_string(k) + ".json");
    if (!probe) break;
    rendered.push_back(answerFor(readFile(dir + "/page-" + std::to_string(k) + ".json")));
    total = k;
  }
  pages.push_back(answerFor(R"({"items":[],"page":)" + std::to_string(total + 1) +
                            R"(,"per_page":50,"total":0,"total_pages":)" + std::to_string(total) +
                            "}"));
  for (auto& a : rendered) pages.push_back(std::move(a));
  notFound = answerFor(R"({"message":"not found"})", 404);

  const int listener = ListenOnLoopback("bench_static_server", argv[2]);
  if (listener < 0) return 1;
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
