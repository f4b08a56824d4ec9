#include "mcp/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace quarn::mcp {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fds[1], data.data() + done, data.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  void closeWrite() {
    ::close(fds[1]);
    fds[1] = -1;
  }
};

struct Read {
  LineReader::Kind kind;
  std::string line;
  bool operator==(const Read&) const = default;
};

std::vector<Read> readAll(LineReader& reader) {
  std::vector<Read> reads;
  std::string line;
  for (;;) {
    auto kind = reader.Next(base::Context::Background(), line);
    EXPECT_TRUE(kind.has_value());
    if (!kind || *kind == LineReader::Kind::End) return reads;
    reads.push_back({*kind, *kind == LineReader::Kind::Line ? line : ""});
  }
}

using K = LineReader::Kind;

// Given lines of every shape around a small cap, the reader should give each line whole,
// report an over-long one once and go on with the next.
TEST(LineReaderTest, GivesLinesAndSkipsOverLongOnes) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Read> want;
  };
  const std::string cap(16, 'x');
  const Case cases[] = {
      {"plain and CRLF",
       "{\"a\":1}\r\n{\"b\":2}\n",
       {{K::Line, "{\"a\":1}"}, {K::Line, "{\"b\":2}"}}},
      {"last line without newline", "one\ntwo", {{K::Line, "one"}, {K::Line, "two"}}},
      {"exactly the cap", cap + "\n", {{K::Line, cap}}},
      {"one over the cap", cap + "y\nnext\n", {{K::TooLong, ""}, {K::Line, "next"}}},
      {"far over the cap",
       std::string(1000, 'z') + "\nnext\n",
       {{K::TooLong, ""}, {K::Line, "next"}}},
      {"over the cap at the end", std::string(100, 'z'), {{K::TooLong, ""}}},
      {"empty lines", "\n\n", {{K::Line, ""}, {K::Line, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    p.write(c.input);
    p.closeWrite();
    LineReader reader(p.fds[0], 16);
    EXPECT_EQ(readAll(reader), c.want);
  }
}

// What the reader should make of input: the text split at newlines, each line without a
// carriage return before its newline, and a line longer than the cap refused.
std::vector<Read> expectedReads(const std::string& input, size_t cap) {
  std::vector<Read> reads;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reads.push_back(line.size() > cap ? Read{K::TooLong, ""} : Read{K::Line, line});
    start = end + 1;
  }
  return reads;
}

// Given a flood of empty lines and many short ones, long ones and carriage returns in one
// stream, cut into reads of every size, the reader should give each line exactly once and
// whole, however the reads cut it.
TEST(LineReaderTest, GivesEveryLineOfAFloodHoweverTheReadsCutIt) {
  std::string input(20000, '\n');
  for (int i = 0; i < 3000; ++i) {
    input += std::string(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26));
    input += i % 7 == 0 ? "\r\n" : "\n";
  }
  input += std::string(70000, 'z') + "\n" + std::string(16, 'y') + "\r\n\n{\"last\":1}";
  const std::vector<Read> want = expectedReads(input, 16);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536 + 3}, input.size()}) {
    SCOPED_TRACE(piece);
    Pipe p;
    std::thread writer([&] {
      for (size_t at = 0; at < input.size(); at += piece) p.write(input.substr(at, piece));
      p.closeWrite();
    });
    LineReader reader(p.fds[0], 16);
    auto reads = readAll(reader);
    writer.join();
    EXPECT_EQ(reads, want);
  }
}

// Given a message of 5 MiB arriving in pieces, the reader should refuse it without holding
// it, and read the small message after it.
TEST(LineReaderTest, RefusesAFiveMebibyteMessageAndReadsTheNext) {
  Pipe p;
  std::thread writer([&] {
    std::string piece(1 << 16, 'a');
    for (int i = 0; i < 80; ++i) p.write(piece);
    p.write("\n{\"next\":true}\n");
    p.closeWrite();
  });
  LineReader reader(p.fds[0]);
  auto reads = readAll(reader);
  writer.join();
  EXPECT_EQ(reads, (std::vector<Read>{{K::TooLong, ""}, {K::Line, "{\"next\":true}"}}));
}

// Given a context cancelled while the reader waits, the wait should end with the
// cancellation.
TEST(LineReaderTest, EndsItsWaitWhenTheContextIsCancelled) {
  Pipe p;
  base::Context ctx = base::Context::Background().WithCancel();
  std::thread canceller([&] { ctx.Cancel(); });
  LineReader reader(p.fds[0]);
  std::string line;
  auto kind = reader.Next(ctx, line);
  canceller.join();
  ASSERT_FALSE(kind.has_value());
  EXPECT_TRUE(kind.error().Is(base::ErrCanceled));
}

}  // namespace
}  // namespace quarn::mcp
