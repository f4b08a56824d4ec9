// libsecret and the GLib functions it needs, loaded from libsecret-1.so.0 at run time. The
// program does not link against libsecret: a machine without it (or without a desktop
// session) still runs every command, with the keyring behaving as an absent service.
#pragma once

// Opening the login collection by its object path is in the part of the API that libsecret
// calls unstable; it has kept its form since libsecret 0.16.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <string>

#include "base/dynamic_library.hpp"

namespace quarn::credentials {

#define QUARN_LIBSECRET_FUNCTIONS(X)          \
  X(g_error_free)                             \
  X(g_hash_table_new)                         \
  X(g_hash_table_insert)                      \
  X(g_hash_table_unref)                       \
  X(g_str_hash)                               \
  X(g_str_equal)                              \
  X(g_list_free_full)                         \
  X(g_log_set_default_handler)                \
  X(g_log_set_writer_func)                    \
  X(g_object_unref)                           \
  X(g_cancellable_new)                        \
  X(g_cancellable_cancel)                     \
  X(g_bus_get_sync)                           \
  X(g_dbus_connection_set_exit_on_close)      \
  X(secret_service_get_sync)                  \
  X(secret_collection_new_for_dbus_path_sync) \
  X(secret_collection_for_alias_sync)         \
  X(secret_collection_get_locked)             \
  X(secret_collection_search_sync)            \
  X(secret_item_get_locked)                   \
  X(secret_item_get_secret)                   \
  X(secret_item_create_sync)                  \
  X(secret_value_new)                         \
  X(secret_value_get)                         \
  X(secret_value_unref)

// One pointer per function, named like the function it points to.
struct LibSecret {
  QUARN_LIBSECRET_FUNCTIONS(QUARN_FUNCTION_POINTER)
};

// The loaded functions, or null when the library or one of its functions is missing; in that
// case why is set to a short reason. Loads once per process, on the first call; from then on
// GLib's log output is discarded, so the library never prints on the user's terminal.
const LibSecret* loadLibSecret(std::string* why = nullptr);

}  // namespace quarn::credentials
