// The two bits of cryptography the server needs: PKCE's S256 code challenge and random texts
// for tokens and authorization codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::devserver {

// URL-safe unpadded Base64 of the SHA-256 digest of verifier (RFC 7636, method S256).
std::string S256Challenge(std::string_view verifier);

// 2*bytes lower-case hex digits from the system's secure random source.
std::string RandomHex(size_t bytes);

}  // namespace quarn::devserver
