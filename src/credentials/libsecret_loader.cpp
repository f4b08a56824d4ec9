#include "credentials/libsecret_loader.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace quarn::credentials {
namespace {

void discardLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput discardStructuredLog(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

struct Loaded {
  LibSecret functions;
  bool ok = false;
  std::string why;
};

Loaded load() {
  Loaded out;
  void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    out.why = "libsecret-1.so.0 is not installed";
    return out;
  }
  // The handle is kept for the life of the process: GLib starts threads that must not lose
  // their code under them.
#define QUARN_LIBSECRET_RESOLVE(name)                                             \
  out.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (out.functions.name == nullptr) {                                            \
    out.why = fmt::format("libsecret-1.so.0 lacks {}", #name);                    \
    return out;                                                                   \
  }
  QUARN_LIBSECRET_FUNCTIONS(QUARN_LIBSECRET_RESOLVE)
#undef QUARN_LIBSECRET_RESOLVE

  // The keyring is consulted quietly: its failures become errors, never terminal output.
  out.functions.g_log_set_default_handler(discardLog, nullptr);
  out.functions.g_log_set_writer_func(discardStructuredLog, nullptr, nullptr);
  out.ok = true;
  return out;
}

}  // namespace

const LibSecret* loadLibSecret(std::string* why) {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    if (why != nullptr) *why = loaded.why;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace quarn::credentials
