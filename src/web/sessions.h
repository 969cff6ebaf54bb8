// Member sessions of the web board: token -> (member id, expiry), in memory only.
//
// A token is 32 bytes from OpenSSL's RAND_bytes written as 64 lower-case hex characters;
// a session lives 7 days. Tokens are secrets: nothing here logs them. The cookie texts of
// the "user_id" cookie are built here too.
//
// Thread-safety: every operation takes sessionsMu for its own duration and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/time.h"

namespace chorwell {

inline constexpr const char* kSessionCookie = "user_id";
inline constexpr std::chrono::seconds kSessionLifetime{604800};

class SessionStore {
 public:
  explicit SessionStore(const Clock& clock) : clock_(clock) {}

  // A fresh token for the member; fails only when the secure random source does.
  Result<std::string> Open(std::int64_t memberId);
  // The member of a live session; an expired entry is removed and gives nullopt.
  std::optional<std::int64_t> Resolve(std::string_view token);
  void Close(std::string_view token);
  std::size_t Size() const;

 private:
  struct Entry {
    std::int64_t memberId;
    TimePoint expires;
  };
  void removeExpiredLocked(TimePoint now);

  const Clock& clock_;
  mutable std::mutex sessionsMu_;
  std::unordered_map<std::string, Entry> sessions_;
  std::size_t opensSinceSweep_ = 0;
};

// "user_id=<token>; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax", with "; Secure" when
// the board is served over TLS.
std::string SessionCookie(std::string_view token, bool secure);
// "user_id=; Path=/; Max-Age=0" (and "; Secure" over TLS): the browser drops the cookie.
std::string ClearedSessionCookie(bool secure);

}  // namespace chorwell
