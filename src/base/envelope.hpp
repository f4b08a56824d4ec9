// The one line on standard error through which every failure reaches the user:
// {"code":"…","error":"…"} and a newline.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>

#include "output/error.hpp"

namespace quarn::base {

// Writes the envelope of err to out (standard error when null). Never fails: when the
// writer refuses the line, a fallback line goes to standard error unchecked.
void EmitError(const output::Error& err, std::FILE* out = nullptr);

// The same, for a stream; the fallback line still goes to standard error.
void EmitError(const output::Error& err, std::ostream& out);

// Writes the envelope of a command that ran out of memory straight to standard error,
// allocating nothing: {"code":"UNKNOWN","error":"out of memory"}.
void EmitOutOfMemory();

// The envelope text of err, newline included.
std::string EnvelopeLine(const output::Error& err);

}  // namespace quarn::base
