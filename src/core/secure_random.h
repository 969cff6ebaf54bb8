// Secrets from the operating system's cryptographically secure generator (OpenSSL
// RAND_bytes): session and bridge tokens. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chorwell {

// `bytes` random bytes as lower-case hex (2 × bytes characters); empty on failure.
std::string RandomHexToken(std::size_t bytes);

// Compares two secrets in time independent of where they differ.
bool SecretsEqual(std::string_view a, std::string_view b);

}  // namespace chorwell
