/*
 * Issues random hex tokens mapped to a member id and expiry in one map under one mutex. Expired
 * entries go lazily when Resolve meets them, and in bulk on every 64th Open. The cookie functions
 * only format text and touch no state.
 */
#include "web/sessions.h"

#include <openssl/rand.h>

#include <array>

#include "core/text.h"

namespace chorwell {
namespace {

// Expired entries are also swept in bulk after this many new sessions, so sessions that are
// never presented again do not pile up.
constexpr std::size_t kSweepEvery = 64;

}  // namespace

Result<std::string> SessionStore::Open(std::int64_t memberId) {
  std::array<unsigned char, 32> bytes{};
  // RAND_bytes returns 1 only on success; on any other result no session is created.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Fail("보안 난수를 만들 수 없습니다");
  }
  // 32 bytes become 64 lower-case hex characters.
  std::string token = text::HexLower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The clock is read before locking, so the lock is not held during the call.
  const TimePoint now = clock_.Now();
  std::lock_guard lock(sessionsMu_);
  // Counts calls, not time: the 64th Open sweeps the whole map and restarts the count.
  if (++opensSinceSweep_ >= kSweepEvery) {
    removeExpiredLocked(now);
    opensSinceSweep_ = 0;
  }
  // Assignment replaces an entry should the same token ever come up again.
  sessions_[token] = Entry{memberId, now + kSessionLifetime};
  return token;
}

std::optional<std::int64_t> SessionStore::Resolve(std::string_view token) {
  const TimePoint now = clock_.Now();
  std::lock_guard lock(sessionsMu_);
  const auto it = sessions_.find(std::string(token));
  if (it == sessions_.end()) return std::nullopt;
  // Strictly later than the expiry: at exactly the expiry time the session still resolves.
  if (now > it->second.expires) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return it->second.memberId;
}

void SessionStore::Close(std::string_view token) {
  std::lock_guard lock(sessionsMu_);
  sessions_.erase(std::string(token));
}

std::size_t SessionStore::Size() const {
  std::lock_guard lock(sessionsMu_);
  return sessions_.size();
}

void SessionStore::removeExpiredLocked(TimePoint now) {
  std::erase_if(sessions_, [now](const auto& item) { return now > item.second.expires; });
}

std::string SessionCookie(std::string_view token, bool secure) {
  // Max-Age 604800 seconds equals kSessionLifetime, so the cookie and the server entry end
  // together.
  std::string cookie = std::string(kSessionCookie) + "=" + std::string(token) +
                       "; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax";
  if (secure) cookie += "; Secure";
  return cookie;
}

std::string ClearedSessionCookie(bool secure) {
  std::string cookie = std::string(kSessionCookie) + "=; Path=/; Max-Age=0";
  if (secure) cookie += "; Secure";
  return cookie;
}

}  // namespace chorwell
