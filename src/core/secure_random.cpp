/*
 * Draws token bytes from OpenSSL RAND_bytes and compares secrets with CRYPTO_memcmp, which takes
 * the same time wherever the bytes differ.
 */
#include "core/secure_random.h"

#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "core/text.h"

namespace chorwell {

std::string RandomHexToken(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // When RAND_bytes fails, the result is empty text and never a hex form of an unfilled buffer.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) return {};
  return text::HexLower(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()));
}

bool SecretsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace chorwell
