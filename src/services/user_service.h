// UserService: the board's human member accounts.
//
// Registration, password checks, nickname rules, the per-member display settings, the
// admin flag and account deletion, on the `users` table of the current board file. Two
// kinds of caller: the desktop window, which has one signed-in member at a time (the
// current user, kept here in memory only), and the web board, which keeps its own
// sessions and uses the variants that take the member id and never touch that slot.
//
// Owns: the current-user slot. Holds a reference to the one Database handle.
// Thread-safety: every operation may run on any thread at once. The current-user slot is
// guarded by its own small mutex, held only while the slot is read or written (never
// during database work); callers receive copies of the record.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "database/database.h"
#include "models/records.h"

namespace chorwell {

// SHA-256 of the password's UTF-8 bytes as 64 lower-case hex characters, unsalted: the
// form every board file stores, compared exactly at login.
std::string hashPassword(std::string_view password);

// 2 to 13 code points, each a precomposed Hangul syllable (U+AC00..U+D7A3), an ASCII
// letter or an ASCII digit.
Status validateNickname(std::string_view nickname);

class UserService {
 public:
  explicit UserService(Database& db);
  UserService(const UserService&) = delete;
  UserService& operator=(const UserService&) = delete;

  Status CreateUser(const std::string& username, const std::string& password, const std::string& nickname);

  // One member with display settings (NULL settings read as their defaults).
  Result<User> GetUserByID(std::int64_t id);
  Result<User> FindUserByNickname(const std::string& nickname);

  // Desktop login: on success the member becomes the current user.
  Result<User> Login(const std::string& username, const std::string& password);
  // Web login: checks the password only.
  Result<User> LoginForWeb(const std::string& username, const std::string& password);
  void Logout();
  std::optional<User> GetCurrentUser() const;
  bool IsLoggedIn() const;

  // Desktop changes acting on the current user.
  Status ChangePassword(const std::string& currentPassword, const std::string& newPassword);
  Status ChangeNickname(const std::string& newNickname);

  // All members, newest id first, without display settings.
  Result<std::vector<User>> GetAllUsers();
  Status SetUserAdmin(std::int64_t id, bool isAdmin);
  Status UpdateSettings(std::int64_t id, const std::string& theme, const std::string& fontStyle,
                        const std::string& timezone, std::int64_t postsPerPage);
  Status ChangePasswordByUserID(std::int64_t id, const std::string& currentPassword, const std::string& newPassword);
  // Refuses a nickname another member already uses (keeping one's own is allowed).
  Status ChangeNicknameByUserID(std::int64_t id, const std::string& newNickname);
  // Deletes the member row only; their posts and comments stay.
  Status DeleteUser(std::int64_t id);

 private:
  Result<User> checkLogin(const std::string& username, const std::string& password, const char* operation);
  Status changePasswordOf(std::int64_t id, const std::string& currentPassword, const std::string& newPassword);
  Status writeNickname(std::int64_t id, const std::string& nickname);

  Database& db_;
  mutable std::mutex currentMu_;  // guards currentUser_ only
  std::optional<User> currentUser_;
};

}  // namespace chorwell
