/*
 * Binds libcurl at run time and wraps its URL handle. load() fills a table of function pointers,
 * checks the version, then initialises the library; LoadLibCurl keeps the outcome. Each CurlURL
 * points to that shared table and owns one CURLU handle.
 */
#include "base/libcurl.hpp"

namespace quarn::base {
namespace {

output::Result<LibCurl> load() {
  auto at = LoadFunctions("libcurl.so.4", {QUARN_LIBCURL_FUNCTIONS(QUARN_FUNCTION_NAME)});
  if (!at) return output::Fail(output::Wrapf(std::move(at.error()), "load libcurl"));
  LibCurl out;
  // The list expands in the same order as in the LoadFunctions call, so a running index matches
  // addresses to pointers.
  size_t i = 0;
  QUARN_LIBCURL_FUNCTIONS(QUARN_FUNCTION_ASSIGN)
  const curl_version_info_data* version = out.curl_version_info(CURLVERSION_NOW);
  // One byte per version part makes a plain comparison work: 0x075500 is 7.85.0, as 0x55 is 85.
  if (version == nullptr || version->version_num < minLibCurlVersion) {
    return output::Fail(output::Errorf(
        "load libcurl: version {} is older than {}.{}.{}, the oldest this program works with",
        version != nullptr ? version->version : "unknown", minLibCurlVersion >> 16,
        (minLibCurlVersion >> 8) & 0xff, minLibCurlVersion & 0xff));
  }
  if (out.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return output::Fail(output::Errorf("load libcurl: initialisation failed"));
  }
  return out;
}

}  // namespace

std::string DescribeOptionFailure(const LibCurl& lib, CURLoption option, CURLcode rc) {
  // An option the loaded library doesn't know yields null and is reported by number.
  const curl_easyoption* known = lib.curl_easy_option_by_id(option);
  std::string name = known != nullptr ? known->name : std::to_string(option);
  return fmt::format("set libcurl option {}: {}", name, lib.curl_easy_strerror(rc));
}

output::Result<const LibCurl*> LoadLibCurl() {
  // Initialised once, even with concurrent first callers. A failure is kept too, so later calls
  // return the same error without retrying.
  static const output::Result<LibCurl> loaded = load();
  if (!loaded) return output::Fail(loaded.error());
  return &*loaded;
}

output::Result<CurlURL> CurlURL::New() {
  QUARN_TRY(auto lib, LoadLibCurl());
  CURLU* handle = lib->curl_url();
  if (handle == nullptr) return output::Fail(output::Errorf("out of memory"));
  return CurlURL(lib, handle);
}

CurlURL::~CurlURL() {
  if (handle_ != nullptr) lib_->curl_url_cleanup(handle_);
}

CurlURL::CurlURL(CurlURL&& other) noexcept : lib_(other.lib_), handle_(other.handle_) {
  // Without this, both destructors would free the same handle.
  other.handle_ = nullptr;
}

CURLUcode CurlURL::Set(const std::string& text, unsigned flags) {
  return lib_->curl_url_set(handle_, CURLUPART_URL, text.c_str(), flags);
}

std::optional<std::string> CurlURL::Part(CURLUPart which, unsigned flags) const {
  char* value = nullptr;
  // Any libcurl error gives nullopt, not just a missing part.
  if (lib_->curl_url_get(handle_, which, &value, flags) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  // Copied first, because libcurl allocated the text and curl_free releases it.
  std::string out(value);
  lib_->curl_free(value);
  return out;
}

std::string_view CurlURL::Describe(CURLUcode code) const { return lib_->curl_url_strerror(code); }

}  // namespace quarn::base
