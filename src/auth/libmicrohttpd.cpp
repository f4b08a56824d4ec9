/*
 * Resolves the listed libmicrohttpd functions into one table that the whole process shares.
 */
#include "auth/libmicrohttpd.hpp"

namespace quarn::auth {
namespace {

output::Result<LibMicroHTTPD> loadMicroHTTPD() {
  auto at = base::LoadFunctions("libmicrohttpd.so.12",
                                {QUARN_LIBMICROHTTPD_FUNCTIONS(QUARN_FUNCTION_NAME)});
  if (!at) return output::Fail(output::Wrapf(std::move(at.error()), "load libmicrohttpd"));
  LibMicroHTTPD out;
  size_t i = 0;
  QUARN_LIBMICROHTTPD_FUNCTIONS(QUARN_FUNCTION_ASSIGN)
  return out;
}

}  // namespace

output::Result<const LibMicroHTTPD*> LoadLibMicroHTTPD() {
  // Initialised once even with concurrent callers. A failed load is kept too, so later calls
  // return the same error without another attempt.
  static const output::Result<LibMicroHTTPD> loaded = loadMicroHTTPD();
  if (!loaded) return output::Fail(loaded.error());
  return &*loaded;
}

}  // namespace quarn::auth
