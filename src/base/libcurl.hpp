// libcurl, loaded from libcurl.so.4 when a command first talks to a server or parses a URL.
// Code that uses libcurl includes this header instead of <curl/curl.h> and calls the functions
// through the loaded table: `lib->curl_easy_init()`, options and transfer facts through the
// typed SetOption and GetInfo below.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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
  X(curl_easy_option_by_id)        \
  X(curl_multi_init)               \
  X(curl_multi_cleanup)            \
  X(curl_multi_add_handle)         \
  X(curl_multi_remove_handle)      \
  X(curl_multi_perform)            \
  X(curl_multi_poll)               \
  X(curl_multi_info_read)          \
  X(curl_multi_setopt)             \
  X(curl_multi_wakeup)             \
  X(curl_slist_append)             \
  X(curl_slist_free_all)           \
  X(curl_url)                      \
  X(curl_url_cleanup)              \
  X(curl_url_set)                  \
  X(curl_url_get)                  \
  X(curl_url_strerror)             \
  X(curl_free)                     \
  X(curl_version_info)

struct LibCurl {
  QUARN_LIBCURL_FUNCTIONS(QUARN_FUNCTION_POINTER)
};

// The oldest libcurl this program works with: 7.85.0 brought CURLOPT_PROTOCOLS_STR, which keeps
// every request and every followed redirect to HTTP and HTTPS. The Debian package declares
// the same version.
inline constexpr unsigned minLibCurlVersion = 0x075500;

// The loaded and initialised library; fails with "load libcurl: <why>", also when it is older
// than minLibCurlVersion. Loads once per process, on the first call.
output::Result<const LibCurl*> LoadLibCurl();

// The callback type libcurl calls through a function option; options without an entry here
// cannot be set through SetOption until one is added.
template <CURLoption Option>
struct CurlCallback {};
template <>
struct CurlCallback<CURLOPT_WRITEFUNCTION> {
  using type = curl_write_callback;
};
template <>
struct CurlCallback<CURLOPT_HEADERFUNCTION> {
  using type = curl_write_callback;
};
template <>
struct CurlCallback<CURLOPT_READFUNCTION> {
  using type = curl_read_callback;
};
template <>
struct CurlCallback<CURLOPT_SEEKFUNCTION> {
  using type = curl_seek_callback;
};
template <>
struct CurlCallback<CURLOPT_XFERINFOFUNCTION> {
  using type = curl_xferinfo_callback;
};
template <>
struct CurlCallback<CURLOPT_OPENSOCKETFUNCTION> {
  using type = curl_opensocket_callback;
};
template <>
struct CurlCallback<CURLOPT_SOCKOPTFUNCTION> {
  using type = curl_sockopt_callback;
};

// Whether curl_easy_setopt reads an argument of type Arg for the option. It reads its argument
// through C's variable arguments, which check nothing: an int where libcurl reads a long, or a
// std::string where it reads a pointer, is read as something else. The option's number tells
// the type: a long for numbers, a pointer (text, list or data) for objects, exactly the
// option's callback type for functions, a curl_off_t for sizes.
template <CURLoption Option, typename Arg>
constexpr bool CurlOptionTakes() {
  constexpr int kind = Option / 10000 * 10000;
  if constexpr (kind == CURLOPTTYPE_LONG) {
    return std::is_same_v<Arg, long>;
  } else if constexpr (kind == CURLOPTTYPE_OBJECTPOINT) {
    return std::is_pointer_v<Arg> && !std::is_function_v<std::remove_pointer_t<Arg>>;
  } else if constexpr (kind == CURLOPTTYPE_FUNCTIONPOINT) {
    if constexpr (requires { typename CurlCallback<Option>::type; }) {
      return std::is_same_v<Arg, typename CurlCallback<Option>::type>;
    } else {
      return false;
    }
  } else {
    return kind == CURLOPTTYPE_OFF_T && std::is_same_v<Arg, curl_off_t>;
  }
}

// curl_easy_setopt for an argument of the type libcurl reads; any other does not compile.
template <CURLoption Option, typename Arg>
requires(CurlOptionTakes<Option, Arg>()) CURLcode
    SetOption(const LibCurl& lib, CURL* easy, Arg value) {
  return lib.curl_easy_setopt(easy, Option, value);
}

// curl_multi_setopt for the options of a multi handle, with the same check: every multi
// option quarn sets is a number, which libcurl reads as a long.
template <CURLMoption Option, typename Arg>
requires(Option / 10000 * 10000 == CURLOPTTYPE_LONG && std::is_same_v<Arg, long>) CURLMcode
    SetMultiOption(const LibCurl& lib, CURLM* multi, Arg value) {
  return lib.curl_multi_setopt(multi, Option, value);
}

// "set libcurl option PROTOCOLS_STR: <libcurl's reason>", for an option libcurl refused.
std::string DescribeOptionFailure(const LibCurl& lib, CURLoption option, CURLcode rc);

// curl_easy_getinfo with the same check: the destination is of the type the fact's number says
// libcurl writes (a long, or text that libcurl owns).
template <CURLINFO Info, typename Out>
requires((Info & CURLINFO_TYPEMASK) == CURLINFO_LONG     ? std::is_same_v<Out, long>
         : (Info & CURLINFO_TYPEMASK) == CURLINFO_STRING ? std::is_same_v<Out, char*>
                                                         : false) CURLcode
    GetInfo(const LibCurl& lib, CURL* easy, Out* out) {
  return lib.curl_easy_getinfo(easy, Info, out);
}

// One URL on libcurl's URL API.
class CurlURL {
 public:
  // An empty URL; fails when libcurl cannot be loaded.
  static output::Result<CurlURL> New();
  ~CurlURL();
  CurlURL(CurlURL&& other) noexcept;
  CurlURL& operator=(CurlURL&&) = delete;

  // Parses text (checked with CheckURLText first: libcurl reads it up to a NUL) as a whole URL
  // with curl_url_set's flags.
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
