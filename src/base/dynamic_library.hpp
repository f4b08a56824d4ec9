// Functions of shared libraries that only some commands need, looked up at run time. Every
// library the program links is loaded at every start, so the heavy ones (libcurl with its TLS
// and compression libraries, libcrypto, libsecret with GLib) are opened on first use instead:
// `quarn version` starts as fast as a plain program, and a missing library fails only the
// commands that need it.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "output/error.hpp"

namespace quarn::base {

// Opens soname and looks up each name, in order. The library stays loaded for the life of the
// process (libraries such as GLib start threads that must not lose their code). Fails with
// "<soname> is not installed" or "<soname> lacks <name>".
output::Result<std::vector<void*>> LoadFunctions(const char* soname,
                                                 std::initializer_list<const char*> names);

}  // namespace quarn::base

// Declares a struct with one pointer per function of a list X(name), named like the function.
#define QUARN_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define QUARN_FUNCTION_NAME(name) #name,
// Fills such a struct `out` from LoadFunctions' successful result `at`, counting with `i`.
#define QUARN_FUNCTION_ASSIGN(name) out.name = reinterpret_cast<decltype(&::name)>((*at)[i++]);
