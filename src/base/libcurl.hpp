// libcurl, loaded from libcurl.so.4 when a command first talks to a server or parses a URL.
// Code that uses libcurl includes this header instead of <curl/curl.h> and calls the functions
// through the loaded table: `lib->curl_easy_init()`.
#pragma once

// The functions are called through pointers, where libcurl's type-checking macros cannot be.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/dynamic_library.hpp"
#include "output/error.hpp"

namespace quarn::base {

#define QUARN_LIBCURL_FUNCTIONS(X) \
  X(curl_global_init)              \
  X(curl_easy_init)                \
  X(curl_easy_cleanup)             \
  X(curl_easy_reset)               \
  X(curl_easy_setopt)              \
  X(curl_easy_getinfo)             \
  X(curl_easy_header)              \
  X(curl_easy_strerror)            \
  X(curl_multi_init)               \
  X(curl_multi_cleanup)            \
  X(curl_multi_add_handle)         \
  X(curl_multi_remove_handle)      \
  X(curl_multi_perform)            \
  X(curl_multi_poll)               \
  X(curl_multi_info_read)          \
  X(curl_slist_append)             \
  X(curl_slist_free_all)           \
  X(curl_url)                      \
  X(curl_url_cleanup)              \
  X(curl_url_set)                  \
  X(curl_url_get)                  \
  X(curl_url_strerror)             \
  X(curl_free)

struct LibCurl {
  QUARN_LIBCURL_FUNCTIONS(QUARN_FUNCTION_POINTER)
};

// The loaded and initialised library; fails with "load libcurl: <why>". Loads once per
// process, on the first call.
output::Result<const LibCurl*> LoadLibCurl();

// One URL on libcurl's URL API.
class CurlURL {
 public:
  // An empty URL; fails when libcurl cannot be loaded.
  static output::Result<CurlURL> New();
  ~CurlURL();
  CurlURL(CurlURL&& other) noexcept;
  CurlURL& operator=(CurlURL&&) = delete;

  // Parses text (which must not hold NUL) as a whole URL with curl_url_set's flags.
  CURLUcode Set(const std::string& text, unsigned flags);
  // One part, or nothing when the URL lacks it.
  std::optional<std::string> Part(CURLUPart which, unsigned flags = 0) const;
  // libcurl's description of a parse failure.
  std::string_view Describe(CURLUcode code) const;

 private:
  CurlURL(const LibCurl* lib, CURLU* handle) : lib_(lib), handle_(handle) {}
  const LibCurl* lib_;
  CURLU* handle_;
};

}  // namespace quarn::base
