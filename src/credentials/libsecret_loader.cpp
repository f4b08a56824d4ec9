/*
 * Loads libsecret at run time, on the first request, and keeps the outcome for the life of the
 * process, be it the function table or the reason for failure.
 */
#include "credentials/libsecret_loader.hpp"

namespace quarn::credentials {
namespace {

void discardLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GLogWriterOutput discardStructuredLog(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  // Tells GLib that the message has been dealt with, so nothing is printed.
  return G_LOG_WRITER_HANDLED;
}

struct Loaded {
  LibSecret functions{};
  bool ok = false;
  std::string why{};
};

Loaded load() {
  // Names and assignments expand from one list, which keeps each address with its function.
  auto at =
      base::LoadFunctions("libsecret-1.so.0", {QUARN_LIBSECRET_FUNCTIONS(QUARN_FUNCTION_NAME)});
  if (!at) return Loaded{.why = at.error().message()};
  LibSecret out;
  size_t i = 0;
  QUARN_LIBSECRET_FUNCTIONS(QUARN_FUNCTION_ASSIGN)

  // The keyring is consulted quietly: its failures become errors, never terminal output.
  out.g_log_set_default_handler(discardLog, nullptr);
  out.g_log_set_writer_func(discardStructuredLog, nullptr, nullptr);
  return Loaded{.functions = out, .ok = true};
}

}  // namespace

const LibSecret* loadLibSecret(std::string* why) {
  // Initialised once, even with several threads calling; a failed load is not tried again.
  static const Loaded loaded = load();
  if (!loaded.ok) {
    if (why != nullptr) *why = loaded.why;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace quarn::credentials
