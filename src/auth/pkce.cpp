/*
 * Draws random bytes and SHA-256 digests from libcrypto and renders both as unpadded URL-safe
 * Base64. The random read and the hash each start by asking libCrypto() for one shared table of
 * function pointers, and pass a load failure on with their own context added. generatePKCE chains
 * the two: the challenge is the hash of the verifier's Base64 text, not of the random bytes behind
 * it.
 */
#include "auth/pkce.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "base/dynamic_library.hpp"

namespace quarn::auth {

namespace {

constexpr size_t kVerifierBytes = 64;
constexpr size_t kStateBytes = 24;

// OpenSSL's libcrypto, opened when a sign-in first needs it (libcurl has usually loaded it by
// then), so that other commands do not pay for loading it.
#define QUARN_LIBCRYPTO_FUNCTIONS(X) \
  X(RAND_bytes)                      \
  X(SHA256)                          \
  X(ERR_get_error)                   \
  X(ERR_error_string_n)

// One macro list expands into these members, the names to look up and the assignments in
// loadLibCrypto, so all three keep the same order.
struct LibCrypto {
  QUARN_LIBCRYPTO_FUNCTIONS(QUARN_FUNCTION_POINTER)
};

output::Result<LibCrypto> loadLibCrypto() {
  auto at = base::LoadFunctions("libcrypto.so.3", {QUARN_LIBCRYPTO_FUNCTIONS(QUARN_FUNCTION_NAME)});
  if (!at) return output::Fail(output::Wrapf(std::move(at.error()), "load libcrypto"));
  LibCrypto out;
  size_t i = 0;
  QUARN_LIBCRYPTO_FUNCTIONS(QUARN_FUNCTION_ASSIGN)
  return out;
}

output::Result<const LibCrypto*> libCrypto() {
  // The first call loads the library and concurrent callers wait for it. A failed load is kept as
  // well, so later calls return the same error without trying again.
  static const output::Result<LibCrypto> loaded = loadLibCrypto();
  if (!loaded) return output::Fail(loaded.error());
  return &*loaded;
}

std::string opensslReason(const LibCrypto& lib) {
  // Takes the oldest entry off this thread's error queue; zero means the queue is empty.
  unsigned long code = lib.ERR_get_error();
  if (code == 0) return "the random source failed";
  char buf[256];
  lib.ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

std::string base64URL(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds 4n/3 up, the exact unpadded length: 64 bytes give 86 characters and 32 give 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Where char is signed, a byte such as 0xfb would otherwise widen to a negative number and spoil
  // the bits above it.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  // One byte fills two characters, the second padded with four zero bits: "f" (0x66) gives 25 and
  // 32, so "Zg".
  if (rest == 1) {
    const unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

namespace {

// `n` bytes from the system's cryptographically secure random source, URL-safe Base64.
output::Result<std::string> randomBase64URL(size_t n) {
  auto lib = libCrypto();
  if (!lib) return output::Fail(output::Wrapf(std::move(lib.error()), "read random bytes"));
  std::vector<unsigned char> buf(n);
  if ((*lib)->RAND_bytes(buf.data(), static_cast<int>(n)) != 1) {
    return output::Fail(output::Errorf("read random bytes: {}", opensslReason(**lib)));
  }
  return base64URL(std::string_view(reinterpret_cast<const char*>(buf.data()), n));
}

}  // namespace

output::Result<std::string> s256Challenge(std::string_view verifier) {
  auto lib = libCrypto();
  if (!lib) return output::Fail(output::Wrapf(std::move(lib.error()), "hash the PKCE verifier"));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  (*lib)->SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64URL(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

output::Result<PKCEPair> generatePKCE() {
  QUARN_TRY(auto verifier, randomBase64URL(kVerifierBytes));
  QUARN_TRY(auto challenge, s256Challenge(verifier));
  PKCEPair pair;
  pair.Challenge = std::move(challenge);
  pair.Verifier = std::move(verifier);
  return pair;
}

output::Result<std::string> generateState() { return randomBase64URL(kStateBytes); }

}  // namespace quarn::auth
