// The secrets of one browser authorisation: the PKCE proof (RFC 7636, method S256) that ties the
// token exchange to the authorization request, and the state that ties the callback to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "output/error.hpp"

namespace quarn::auth {

struct PKCEPair {
  std::string Verifier;   // 64 random bytes, URL-safe unpadded Base64 (86 characters)
  std::string Challenge;  // SHA-256 of the verifier's text, URL-safe unpadded Base64 (43)
};

output::Result<PKCEPair> generatePKCE();

// 24 random bytes, URL-safe unpadded Base64 (32 characters).
output::Result<std::string> generateState();

// The S256 challenge of a verifier; fails only when libcrypto cannot be loaded.
output::Result<std::string> s256Challenge(std::string_view verifier);

// The URL-safe Base64 alphabet without padding.
std::string base64URL(std::string_view bytes);

}  // namespace quarn::auth
