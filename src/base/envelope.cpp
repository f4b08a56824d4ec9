/*
 * Turns an error into one line of JSON and writes it to a C file or a C++ stream. If that write
 * fails, a substitute line goes to stderr, whose own result is ignored, so reporting an error
 * cannot fail in turn.
 */
#include "base/envelope.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "base/json_writer.hpp"
#include "base/strings.hpp"

namespace quarn::base {

using output::AsError;
using output::CodeName;
using output::Error;

std::string EnvelopeLine(const Error& err) {
  Error coded = AsError(err);
  JsonWriter w;
  w.BeginObject();
  w.Key("code");
  w.String(CodeName(coded.code()));
  w.Key("error");
  w.String(coded.message());
  w.EndObject();
  std::string line = w.Take();
  line += '\n';
  return line;
}

namespace {

void writeFallback(const std::string& reason) {
  std::string fallback = "{\"code\":" + Quote("UNKNOWN") +
                         ",\"error\":" + Quote("failed to encode error envelope: " + reason) +
                         "}\n";
  [[maybe_unused]] auto n = std::fwrite(fallback.data(), 1, fallback.size(), stderr);
}

}  // namespace

void EmitError(const Error& err, std::FILE* out) {
  if (out == nullptr) out = stderr;
  std::string line = EnvelopeLine(err);
  // The flush is part of the test, since a buffered write may report its failure only there.
  if (std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0) {
    return;
  }
  writeFallback(std::strerror(errno));
}

void EmitOutOfMemory() {
  static constexpr char kLine[] = "{\"code\":\"UNKNOWN\",\"error\":\"out of memory\"}\n";
  // Pushes out what stderr has buffered first, because the write below bypasses that buffer and
  // would overtake it.
  std::fflush(stderr);
  // The text is a constant and its terminating zero byte is left out of the length.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
}

void EmitError(const Error& err, std::ostream& out) {
  std::string line = EnvelopeLine(err);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
  if (!out) writeFallback("write to error stream failed");
}

}  // namespace quarn::base
