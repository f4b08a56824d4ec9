/*
 * Checks the exact JSON line an error turns into, first as a returned string and then as written
 * to a stream. A table pairs errors with their lines: a plain error gets the code UNKNOWN, while a
 * wrapped one keeps the inner code and message and drops the wrapper's text.
 */
#include "base/envelope.hpp"

#include <gtest/gtest.h>

namespace quarn::base {

using output::Code;
using output::Error;
using output::New;
using output::Wrapf;
namespace {

struct EnvelopeCase {
  Error err;
  std::string line;
};

TEST(EnvelopeTest, WritesOneCompactLineWithEscapes) {
  const EnvelopeCase cases[] = {
      {Error("boom"), R"({"code":"UNKNOWN","error":"boom"})"},
      {New(Code::NotFound, "task PROJ-9 not found"),
       R"({"code":"NOT_FOUND","error":"task PROJ-9 not found"})"},
      {Wrapf(New(Code::AuthError, "x"), "wrapper"), R"({"code":"AUTH_ERROR","error":"x"})"},
      {Error("bad <p> & >"), R"({"code":"UNKNOWN","error":"bad \u003cp\u003e \u0026 \u003e"})"},
      {Error("a \"q\" \\ b\nc"), R"({"code":"UNKNOWN","error":"a \"q\" \\ b\nc"})"},
      {Error("no config — run init"), R"({"code":"UNKNOWN","error":"no config — run init"})"},
      {Error("bad \xff byte"), "{\"code\":\"UNKNOWN\",\"error\":\"bad \xEF\xBF\xBD byte\"}"},
      {Error("sep \xE2\x80\xA8"), R"({"code":"UNKNOWN","error":"sep \u2028"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnvelopeLine(c.err), c.line + "\n");
  }
}

TEST(EnvelopeTest, EmitWritesToTheGivenStream) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&buf, &size);
  EmitError(New(Code::Conflict, "taken"), mem);
  // Closing flushes the stream and brings buf and size up to date, so it must come before they are
  // read. The buffer outlives the stream and is freed here.
  std::fclose(mem);
  EXPECT_EQ(std::string(buf, size), "{\"code\":\"CONFLICT\",\"error\":\"taken\"}\n");
  free(buf);
}

}  // namespace
}  // namespace quarn::base
