// libmicrohttpd, the embedded HTTP server of the browser sign-in's loopback callback, loaded
// from libmicrohttpd.so.12 when a sign-in first needs it, so that no other command pays for it
// at start-up. Code that uses it includes this header instead of <microhttpd.h> and calls the
// functions through the loaded table: `lib->MHD_start_daemon(...)`.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>

// After the system headers it relies on.
#include <microhttpd.h>

#include "base/dynamic_library.hpp"
#include "output/error.hpp"

namespace quarn::auth {

#define QUARN_LIBMICROHTTPD_FUNCTIONS(X) \
  X(MHD_start_daemon)                    \
  X(MHD_quiesce_daemon)                  \
  X(MHD_stop_daemon)                     \
  X(MHD_get_connection_info)             \
  X(MHD_lookup_connection_value)         \
  X(MHD_create_response_from_buffer)     \
  X(MHD_add_response_header)             \
  X(MHD_queue_response)                  \
  X(MHD_destroy_response)

struct LibMicroHTTPD {
  QUARN_LIBMICROHTTPD_FUNCTIONS(QUARN_FUNCTION_POINTER)
};

// The loaded library; fails with "load libmicrohttpd: <why>". Loads once per process, on the
// first call.
output::Result<const LibMicroHTTPD*> LoadLibMicroHTTPD();

}  // namespace quarn::auth
