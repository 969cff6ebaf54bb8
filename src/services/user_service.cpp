/*
 * Stores and reads members in the users table: creating accounts, lookup by id or nickname, login,
 * password and nickname changes, the admin flag, display settings and deletion. Every operation
 * leases a connection through WithConnection and runs its statements inside Attempt, so a library
 * exception becomes a wrapped error. UsedStatement resets each statement when it goes out of
 * scope. Passwords are compared as SHA-256 hex digests. The desktop session is one optional User
 * guarded by currentMu_: Login sets it, Logout clears it, and ChangeNickname and UpdateSettings
 * copy new values into it only while it holds the same member id.
 */
#include "services/user_service.h"

#include <array>

#include <openssl/evp.h>

#include "core/logger.h"
#include "core/text.h"
#include "services/sql_rows.h"

namespace chorwell {
namespace {

using sqlrows::Attempt;
using sqlrows::UsedStatement;

// The ten columns of a single-member read; NULL display settings take their defaults.
constexpr const char* kUserColumns =
    "SELECT id, username, nickname, is_admin, created_at, updated_at, "
    "COALESCE(theme, 'dark'), COALESCE(font_style, 'default'), "
    "COALESCE(timezone, 'Asia/Seoul'), COALESCE(posts_per_page, 20) FROM users ";

// Each query is the shared column list plus one WHERE clause, so ReadUserWithSettings reads all
// three the same way.
const std::string kUserByID = std::string(kUserColumns) + "WHERE id = ?";
const std::string kUserByNickname = std::string(kUserColumns) + "WHERE nickname = ?";
// The password is checked inside SQL against its digest. A wrong password and an unknown username
// both yield no row.
const std::string kUserByLogin = std::string(kUserColumns) + "WHERE username = ? AND password_hash = ?";

// Reads columns 0 to 9 in the order of kUserColumns. Because of the COALESCE defaults, columns 6
// to 9 always hold a value.
User ReadUserWithSettings(SQLite::Statement& q) {
  User u;
  u.ID = q.getColumn(0).getInt64();
  u.Username = sqlrows::Text(q.getColumn(1));
  u.Nickname = sqlrows::Text(q.getColumn(2));
  // Any non-zero stored value counts as admin, not only 1.
  u.IsAdmin = q.getColumn(3).getInt64() != 0;
  u.CreatedAt = sqlrows::Time(q.getColumn(4));
  u.UpdatedAt = sqlrows::Time(q.getColumn(5));
  u.Theme = sqlrows::Text(q.getColumn(6));
  u.FontStyle = sqlrows::Text(q.getColumn(7));
  u.Timezone = sqlrows::Text(q.getColumn(8));
  u.PostsPerPage = q.getColumn(9).getInt64();
  return u;
}

// A record of the member list: no display settings (their fields stay empty or zero).
User ReadListedUser(SQLite::Statement& q) {
  User u;
  u.ID = q.getColumn(0).getInt64();
  u.Username = sqlrows::Text(q.getColumn(1));
  u.Nickname = sqlrows::Text(q.getColumn(2));
  u.IsAdmin = q.getColumn(3).getInt64() != 0;
  u.CreatedAt = sqlrows::Time(q.getColumn(4));
  u.UpdatedAt = sqlrows::Time(q.getColumn(5));
  // The list query selects only columns 0 to 5, so these fields are set to empty and zero instead
  // of being read.
  u.Theme.clear();
  u.FontStyle.clear();
  u.Timezone.clear();
  u.PostsPerPage = 0;
  return u;
}

// Accepts precomposed Hangul syllables, ASCII letters and ASCII digits. A lone jamo, a full-width
// letter, a space or punctuation fails.
bool IsNicknameChar(char32_t cp) {
  return (cp >= U'가' && cp <= U'힣') || (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') ||
         (cp >= U'0' && cp <= U'9');
}

// Control characters of a name that goes into a log line are written as escapes, so a
// name typed into a login form cannot start a forged line of its own.
std::string ForLogLine(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// One COUNT(*) statement with the given text parameters bound in order.
template <class... Params>
std::int64_t Count(Connection& c, const std::string& sql, const Params&... params) {
  // Parameters bind to placeholders 1, 2, … in argument order, because a comma fold evaluates left
  // to right. If no row comes back, the result is 0.
  UsedStatement q(c, sql);
  int index = 0;
  (q->bind(++index, params), ...);
  return q->executeStep() ? q->getColumn(0).getInt64() : 0;
}

// One member by a single key (id or nickname) with display settings.
template <class Key>
Result<User> ReadOneUser(Database& db, const std::string& sql, const Key& key) {
  return WithConnection(db, [&](Connection& c) -> Result<User> {
    // Attempt yields a Result holding an optional. A thrown error returns the wrapped lookup
    // failure, and an empty optional returns the not-found failure, so a broken query and a
    // missing member stay distinct.
    auto user = Attempt("사용자 조회 실패", [&]() -> std::optional<User> {
      UsedStatement q(c, sql);
      q->bind(1, key);
      if (!q->executeStep()) return std::nullopt;
      return ReadUserWithSettings(*q);
    });
    if (!user) return Fail(user.error());
    if (!*user) return Fail("사용자를 찾을 수 없습니다");
    return std::move(**user);
  });
}

// Binds parameters the same way as Count but runs the statement only for its effect. Matching zero
// rows is not an error, so an update or delete of an unknown id succeeds.
template <class... Params>
void Execute(Connection& c, const std::string& sql, const Params&... params) {
  UsedStatement q(c, sql);
  int index = 0;
  (q->bind(++index, params), ...);
  q->exec();
}

}  // namespace

std::string hashPassword(std::string_view password) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // SHA-256 over memory only fails when OpenSSL cannot allocate; the empty result then
  // matches no stored 64-character hash.
  if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return std::string();
  }
  // The 32-byte SHA-256 digest becomes 64 lowercase hex characters, the form compared against
  // password_hash.
  return text::HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

Status validateNickname(std::string_view nickname) {
  const std::vector<char32_t> chars = text::DecodeUtf8(nickname);
  // Length counts code points, not bytes. "가나" is 6 bytes but 2 characters, so it passes; any
  // 14-character name fails.
  if (chars.size() < 2 || chars.size() > 13) return Fail("닉네임은 2자 이상 13자 이하여야 합니다");
  for (const char32_t cp : chars) {
    // A byte that is not UTF-8 decodes to U+FFFD and so fails here too.
    if (!IsNicknameChar(cp)) return Fail("닉네임에 특수문자나 공백을 사용할 수 없습니다");
  }
  return Ok();
}

UserService::UserService(Database& db) : db_(db) {}

Status UserService::CreateUser(const std::string& username, const std::string& password,
                               const std::string& nickname) {
  // Empty fields are refused before the nickname rules run, so an empty nickname gets this message
  // rather than the length message.
  if (username.empty() || password.empty() || nickname.empty()) return Fail("모든 필드를 입력해주세요");
  if (auto valid = validateNickname(nickname); !valid) return valid;
  return WithConnection(db_, [&](Connection& c) -> Status {
    // Only the username is checked for an earlier row. The insert then stores the digest, never
    // the password itself.
    auto taken = Attempt("사용자 확인 실패", [&] { return Count(c, "SELECT COUNT(*) FROM users WHERE username = ?", username); });
    if (!taken) return Fail(taken.error());
    if (*taken > 0) return Fail("이미 존재하는 아이디입니다");
    return Attempt("사용자 생성 실패", [&] {
      Execute(c, "INSERT INTO users (username, password_hash, nickname) VALUES (?, ?, ?)", username,
              hashPassword(password), nickname);
    });
  });
}

Result<User> UserService::GetUserByID(std::int64_t id) { return ReadOneUser(db_, kUserByID, id); }

Result<User> UserService::FindUserByNickname(const std::string& nickname) {
  return ReadOneUser(db_, kUserByNickname, nickname);
}

// Both login forms use this check; operation only labels the log lines. An unknown user and a
// wrong password return the same message.
Result<User> UserService::checkLogin(const std::string& username, const std::string& password,
                                     const char* operation) {
  if (username.empty() || password.empty()) return Fail("아이디와 비밀번호를 입력해주세요");
  return WithConnection(db_, [&](Connection& c) -> Result<User> {
    std::optional<User> user;
    try {
      UsedStatement q(c, kUserByLogin);
      q->bind(1, username);
      q->bind(2, hashPassword(password));
      if (q->executeStep()) user = ReadUserWithSettings(*q);
    } catch (const std::exception& e) {
      // The name is escaped with ForLogLine, and the password is never written to the log.
      Log("[ERROR] {} scan error for user '{}': {}", operation, ForLogLine(username), e.what());
      return FailWrap("로그인 실패", Error(e.what()));
    }
    if (!user) {
      Log("[DEBUG] {} failed: user '{}' not found or password incorrect", operation, ForLogLine(username));
      return Fail("아이디 또는 비밀번호가 일치하지 않습니다");
    }
    return std::move(*user);
  });
}

Result<User> UserService::Login(const std::string& username, const std::string& password) {
  auto user = checkLogin(username, password, "Login");
  // Only a successful desktop login replaces the session. A failed attempt leaves any earlier
  // member signed in.
  if (user) {
    std::lock_guard lock(currentMu_);
    currentUser_ = *user;
  }
  return user;
}

Result<User> UserService::LoginForWeb(const std::string& username, const std::string& password) {
  // Checks the credentials without touching the desktop session, so a web sign-in never changes
  // who is current.
  return checkLogin(username, password, "LoginForWeb");
}

void UserService::Logout() {
  std::lock_guard lock(currentMu_);
  currentUser_.reset();
}

std::optional<User> UserService::GetCurrentUser() const {
  std::lock_guard lock(currentMu_);
  // Returns a copy taken under the lock, so the caller's record stays stable if another thread
  // logs out.
  return currentUser_;
}

bool UserService::IsLoggedIn() const {
  std::lock_guard lock(currentMu_);
  return currentUser_.has_value();
}

Status UserService::changePasswordOf(std::int64_t id, const std::string& currentPassword,
                                     const std::string& newPassword) {
  if (currentPassword.empty() || newPassword.empty()) return Fail("비밀번호를 입력해주세요");
  return WithConnection(db_, [&](Connection& c) -> Status {
    // The current password is verified by counting rows with this id and its digest. A count of 0
    // means either a wrong password or no such id, and both are reported as a mismatch.
    auto matches = Attempt("비밀번호 확인 실패", [&] {
      return Count(c, "SELECT COUNT(*) FROM users WHERE id = ? AND password_hash = ?", id,
                   hashPassword(currentPassword));
    });
    if (!matches) return Fail(matches.error());
    if (*matches == 0) return Fail("현재 비밀번호가 일치하지 않습니다");
    return Attempt("비밀번호 변경 실패", [&] {
      Execute(c, "UPDATE users SET password_hash = ? WHERE id = ?", hashPassword(newPassword), id);
    });
  });
}

Status UserService::ChangePassword(const std::string& currentPassword, const std::string& newPassword) {
  // The session is copied once, so the id used below cannot change even if another thread logs in
  // or out meanwhile.
  const auto current = GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  return changePasswordOf(current->ID, currentPassword, newPassword);
}

Status UserService::ChangePasswordByUserID(std::int64_t id, const std::string& currentPassword,
                                           const std::string& newPassword) {
  return changePasswordOf(id, currentPassword, newPassword);
}

// Writes the nickname without any checks; the callers validate it first.
Status UserService::writeNickname(std::int64_t id, const std::string& nickname) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("닉네임 변경 실패", [&] { Execute(c, "UPDATE users SET nickname = ? WHERE id = ?", nickname, id); });
  });
}

Status UserService::ChangeNickname(const std::string& newNickname) {
  const auto current = GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  if (newNickname.empty()) return Fail("닉네임을 입력해주세요");
  if (auto valid = validateNickname(newNickname); !valid) return valid;
  // The database is written first. The session copy changes only after the write succeeds.
  if (auto written = writeNickname(current->ID, newNickname); !written) return written;
  std::lock_guard lock(currentMu_);
  // Another desktop call may have signed in someone else meanwhile: only that same
  // member's record takes the new nickname.
  if (currentUser_ && currentUser_->ID == current->ID) currentUser_->Nickname = newNickname;
  return Ok();
}

Status UserService::ChangeNicknameByUserID(std::int64_t id, const std::string& newNickname) {
  if (newNickname.empty()) return Fail("닉네임을 입력해주세요");
  if (auto valid = validateNickname(newNickname); !valid) return valid;
  return WithConnection(db_, [&](Connection& c) -> Status {
    auto used = Attempt("닉네임 확인 실패", [&] {
      // The condition id != ? lets members keep their own nickname: submitting the current name
      // again counts 0 and succeeds.
      return Count(c, "SELECT COUNT(*) FROM users WHERE nickname = ? AND id != ?", newNickname, id);
    });
    if (!used) return Fail(used.error());
    if (*used > 0) return Fail("이미 사용 중인 닉네임입니다");
    return Attempt("닉네임 변경 실패",
                   [&] { Execute(c, "UPDATE users SET nickname = ? WHERE id = ?", newNickname, id); });
  });
}

Result<std::vector<User>> UserService::GetAllUsers() {
  return WithConnection(db_, [&](Connection& c) -> Result<std::vector<User>> {
    return Attempt("사용자 목록 조회 실패", [&] {
      std::vector<User> users;
      UsedStatement q(c, "SELECT id, username, nickname, is_admin, created_at, updated_at FROM users ORDER BY id DESC");
      // A row whose reading throws is skipped instead of failing the whole list. Rows come newest
      // id first.
      sqlrows::ForEachReadableRow(*q, ReadListedUser, [&](User u) { users.push_back(std::move(u)); });
      return users;
    });
  });
}

Status UserService::SetUserAdmin(std::int64_t id, bool isAdmin) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("권한 설정 실패",
                   [&] { Execute(c, "UPDATE users SET is_admin = ? WHERE id = ?", isAdmin ? 1 : 0, id); });
  });
}

Status UserService::UpdateSettings(std::int64_t id, const std::string& theme, const std::string& fontStyle,
                                   const std::string& timezone, std::int64_t postsPerPage) {
  auto written = WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("설정 저장 실패", [&] {
      Execute(c, "UPDATE users SET theme = ?, font_style = ?, timezone = ?, posts_per_page = ? WHERE id = ?", theme,
              fontStyle, timezone, postsPerPage, id);
    });
  });
  // If the write fails, the session copy is left unchanged.
  if (!written) return written;
  std::lock_guard lock(currentMu_);
  // Settings written for another member are not copied into the desktop session.
  if (currentUser_ && currentUser_->ID == id) {
    currentUser_->Theme = theme;
    currentUser_->FontStyle = fontStyle;
    currentUser_->Timezone = timezone;
    currentUser_->PostsPerPage = postsPerPage;
  }
  return Ok();
}

Status UserService::DeleteUser(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("회원 탈퇴 실패", [&] { Execute(c, "DELETE FROM users WHERE id = ?", id); });
  });
}

}  // namespace chorwell
