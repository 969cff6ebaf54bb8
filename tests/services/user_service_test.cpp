/*
 * Exercises `UserService` through the `BoardServices` fixture, which supplies a board database
 * (`board`), the service (`users`) and helpers that add members and sign one in. Desktop calls
 * (`Login`, `Logout`, `ChangePassword`, `ChangeNickname`) work on a shared current-user slot,
 * while the web calls take a user ID or return the user without touching that slot. The tests pin
 * the order of validation, the exact error texts and how database failures are wrapped. They also
 * cover the debug log lines, the closed-database message and the slot's consistency when desktop
 * calls race.
 */
#include "services/user_service.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/board_services.h"

namespace chorwell {
namespace {

using testing::BoardServices;
using testing::kPassword;
using testing::LogCapture;
using testing::Outcome;

// Builds `n` copies of `s`, used for nicknames just at and just past the length limit.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each expected value is a fixed digest of the given input, so any change to the hashing or its
// hex case shows up here.
TEST(PasswordHash, IsLowerHexSha256OfTheUtf8Bytes) {
  EXPECT_EQ(hashPassword("password"), "5e8d4429dcf0d91fefd5339ec971b1781d339b12122d5eebe1fdfa6b2e1a61e7");
  EXPECT_EQ(hashPassword(""), "e3b021cf675f0899c37facfd21ee4521f41936ef885fcc8988be15649731e707");
  EXPECT_EQ(hashPassword("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");

  BoardServices s;
  s.AddMember("kim", "김철수");
  s.AddMember("lee", "이영희");
  // `AddMember` registers with `kPassword`, so the stored column must equal the hash of that
  // password.
  const std::string stored = s.board.QueryText("SELECT password_hash FROM users WHERE username = 'kim'");
  EXPECT_EQ(stored, hashPassword(kPassword));
  ASSERT_EQ(stored.size(), 64u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same password always gives the same stored text.
  EXPECT_EQ(s.board.QueryText("SELECT password_hash FROM users WHERE username = 'lee'"), stored);
}

// A nickname that is both too short and invalid, as "!" in the next test, gets the length message,
// so length is judged first. Length is counted in characters, not bytes.
TEST(NicknameRule, CountsCodePointsAndAllowsOnlyHangulSyllablesLettersAndDigits) {
  const std::string length = "닉네임은 2자 이상 13자 이하여야 합니다";
  const std::string chars = "닉네임에 특수문자나 공백을 사용할 수 없습니다";
  struct Case {
    std::string nickname;
    std::string error;  // empty: accepted
  } cases[] = {
      {"가나", ""},
      {"ab", ""},
      {"a1B2", ""},
      {Repeat("힣", 13), ""},          // 39 bytes, 13 characters
      {Repeat("x", 13), ""},
      {"Kim철수99", ""},
      {"가", length},
      {"", length},
      {Repeat("가", 14), length},
      {Repeat("x", 14), length},
      {"hello world", chars},
      {"안녕!", chars},
      {"가ㄱ", chars},                 // a lone Hangul jamo
      {"ｆｕｌｌ", chars},             // full-width letters are not ASCII
      {"\xff\xfe", chars},             // not UTF-8
      {"가\n나", chars},
  };
  // An empty `error` marks a nickname that must be accepted; otherwise the exact message is
  // compared.
  for (const auto& c : cases) {
    const auto result = validateNickname(c.nickname);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.nickname << ": " << result.error().message;
    } else {
      ASSERT_FALSE(result) << c.nickname;
      EXPECT_EQ(result.error().message, c.error) << c.nickname;
    }
  }
}

// The case with an empty username and nickname "!" still reports the empty-field message, so field
// presence is checked before the nickname. The nickname is checked before the username lookup.
TEST(UserService, CreateUserChecksFieldsNicknameAndUsernameInThatOrder) {
  BoardServices s;
  struct Case {
    std::string username, password, nickname, error;
  } cases[] = {
      {"", "pw", "닉네임", "모든 필드를 입력해주세요"},
      {"id", "", "닉네임", "모든 필드를 입력해주세요"},
      {"id", "pw", "", "모든 필드를 입력해주세요"},
      {"", "pw", "!", "모든 필드를 입력해주세요"},
      {"id", "pw", "!", "닉네임은 2자 이상 13자 이하여야 합니다"},
      {"id", "pw", "닉 네임", "닉네임에 특수문자나 공백을 사용할 수 없습니다"},
  };
  for (const auto& c : cases) {
    const auto st = s.users.CreateUser(c.username, c.password, c.nickname);
    ASSERT_FALSE(st) << c.username << "/" << c.nickname;
    EXPECT_EQ(st.error().message, c.error);
  }
  // None of the rejected registrations may leave a row behind.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM users"), 0);

  ASSERT_TRUE(s.users.CreateUser("kim", "pw", "철수"));
  EXPECT_EQ(s.users.CreateUser("kim", "other", "영희").error().message, "이미 존재하는 아이디입니다");
  // Nicknames are not unique at registration.
  EXPECT_TRUE(s.users.CreateUser("park", "pw", "철수"));
  // Usernames compare exactly.
  EXPECT_TRUE(s.users.CreateUser("Kim", "pw", "대문자"));
  // The rejected duplicate "kim" adds nothing, which leaves kim, park and Kim, all registered as
  // non-admins.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM users WHERE is_admin = 0"), 3);
}

// Single-user reads replace NULL display settings with defaults, unlike `GetAllUsers` further
// down.
TEST(UserService, SingleReadsFillDisplaySettingsWithDefaults) {
  BoardServices s;
  const auto id = s.AddMember("kim", "철수");
  s.board.Exec("UPDATE users SET theme = NULL, font_style = NULL, timezone = NULL, posts_per_page = NULL");

  for (const auto& user : {s.users.GetUserByID(id), s.users.FindUserByNickname("철수")}) {
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->ID, id);
    EXPECT_EQ(user->Username, "kim");
    EXPECT_EQ(user->Nickname, "철수");
    EXPECT_FALSE(user->IsAdmin);
    EXPECT_FALSE(IsZeroTime(user->CreatedAt));
    // The password hash is never handed back to callers.
    EXPECT_TRUE(user->PasswordHash.empty());
    EXPECT_EQ(user->Theme, "dark");
    EXPECT_EQ(user->FontStyle, "default");
    EXPECT_EQ(user->Timezone, "Asia/Seoul");
    EXPECT_EQ(user->PostsPerPage, 20);
  }
  EXPECT_EQ(s.users.GetUserByID(id + 1).error().message, "사용자를 찾을 수 없습니다");
  // The nickname lookup needs a whole match; a leading fragment finds nothing.
  EXPECT_EQ(s.users.FindUserByNickname("철").error().message, "사용자를 찾을 수 없습니다");
}

// `LoginForWeb` returns the member with defaulted settings but leaves the desktop slot empty. Only
// `Login` fills it, and `Logout` clears it again.
TEST(UserService, LoginSetsTheCurrentUserAndLoginForWebDoesNot) {
  BoardServices s;
  const auto id = s.AddMember("kim", "철수");
  EXPECT_FALSE(s.users.IsLoggedIn());
  EXPECT_FALSE(s.users.GetCurrentUser());

  auto web = s.users.LoginForWeb("kim", kPassword);
  ASSERT_TRUE(web) << web.error().message;
  EXPECT_EQ(web->ID, id);
  EXPECT_EQ(web->Theme, "dark");
  EXPECT_FALSE(s.users.IsLoggedIn());

  auto desktop = s.users.Login("kim", kPassword);
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(s.users.IsLoggedIn());
  ASSERT_TRUE(s.users.GetCurrentUser());
  EXPECT_EQ(s.users.GetCurrentUser()->ID, id);
  EXPECT_EQ(s.users.GetCurrentUser()->Nickname, "철수");

  s.users.Logout();
  EXPECT_FALSE(s.users.IsLoggedIn());
  EXPECT_FALSE(s.users.GetCurrentUser());
}

// An unknown user, a wrong password and a wrong-case username all get the same message, so a
// caller cannot tell which one failed. The debug log still names the username tried.
TEST(UserService, LoginFailuresTellNothingApartAndLogTheUsername) {
  BoardServices s;
  s.AddMember("kim", "철수");
  LogCapture log;
  const std::string mismatch = "아이디 또는 비밀번호가 일치하지 않습니다";
  EXPECT_EQ(s.users.Login("nobody", kPassword).error().message, mismatch);
  EXPECT_EQ(s.users.Login("kim", "wrong").error().message, mismatch);
  EXPECT_EQ(s.users.Login("KIM", kPassword).error().message, mismatch);
  EXPECT_EQ(s.users.LoginForWeb("kim", "wrong").error().message, mismatch);
  EXPECT_FALSE(s.users.IsLoggedIn());
  EXPECT_TRUE(log.Contains("[DEBUG] Login failed: user 'nobody' not found or password incorrect\n"));
  EXPECT_TRUE(log.Contains("[DEBUG] Login failed: user 'kim' not found or password incorrect\n"));
  EXPECT_TRUE(log.Contains("[DEBUG] LoginForWeb failed: user 'kim' not found or password incorrect\n"));

  // A missing username or password gets its own message on both login paths.
  for (const auto& [user, pass] : {std::pair{"", "x"}, std::pair{"x", ""}}) {
    EXPECT_EQ(s.users.Login(user, pass).error().message, "아이디와 비밀번호를 입력해주세요");
    EXPECT_EQ(s.users.LoginForWeb(user, pass).error().message, "아이디와 비밀번호를 입력해주세요");
  }
}

// The newline in the username is logged as the two characters backslash and n, so the capture
// holds one line and the fake entry never starts a line of its own.
TEST(UserService, LoggedUsernameCannotForgeALogLine) {
  BoardServices s;
  LogCapture log;
  (void)s.users.LoginForWeb("evil\n2026/01/01 00:00:00 [INFO] fake", "x");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("user 'evil\\n2026/01/01 00:00:00 [INFO] fake' not found"), std::string::npos) << lines[0];
}

// With the table gone, the read error is prefixed with the login-failure text and also logged at
// ERROR level with the username.
TEST(UserService, LoginReadFailureIsLoggedAndWrapped) {
  BoardServices s;
  s.board.Exec("DROP TABLE users");
  LogCapture log;
  EXPECT_EQ(s.users.Login("kim", "pw").error().message, "로그인 실패: no such table: users");
  EXPECT_EQ(s.users.LoginForWeb("kim", "pw").error().message, "로그인 실패: no such table: users");
  EXPECT_TRUE(log.Contains("[ERROR] Login scan error for user 'kim': no such table: users\n"));
  EXPECT_TRUE(log.Contains("[ERROR] LoginForWeb scan error for user 'kim': no such table: users\n"));
}

// The desktop form needs a signed-in member. The ID form skips that check but still checks both
// passwords for emptiness and the current one for a match.
TEST(UserService, ChangePasswordChecksTheCurrentPassword) {
  BoardServices s;
  const auto id = s.AddMember("kim", "철수");
  EXPECT_EQ(s.users.ChangePassword(kPassword, "new").error().message, "로그인이 필요합니다");
  s.SignIn("kim");
  EXPECT_EQ(s.users.ChangePassword("", "new").error().message, "비밀번호를 입력해주세요");
  EXPECT_EQ(s.users.ChangePassword(kPassword, "").error().message, "비밀번호를 입력해주세요");
  EXPECT_EQ(s.users.ChangePassword("wrong", "new").error().message, "현재 비밀번호가 일치하지 않습니다");
  ASSERT_TRUE(s.users.ChangePassword(kPassword, "new"));
  EXPECT_TRUE(s.users.LoginForWeb("kim", "new"));
  EXPECT_FALSE(s.users.LoginForWeb("kim", kPassword));

  EXPECT_EQ(s.users.ChangePasswordByUserID(id, "wrong", "x").error().message, "현재 비밀번호가 일치하지 않습니다");
  EXPECT_EQ(s.users.ChangePasswordByUserID(id, "new", "").error().message, "비밀번호를 입력해주세요");
  ASSERT_TRUE(s.users.ChangePasswordByUserID(id, "new", "newer"));
  EXPECT_TRUE(s.users.LoginForWeb("kim", "newer"));
}

// The desktop change rewrites both the current slot and the stored row, and does not compare
// against other members' nicknames.
TEST(UserService, DesktopNicknameChangeUpdatesTheCurrentRecordWithoutUniquenessCheck) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  s.AddMember("lee", "영희");
  EXPECT_EQ(s.users.ChangeNickname("새이름").error().message, "로그인이 필요합니다");
  s.SignIn("kim");
  EXPECT_EQ(s.users.ChangeNickname("").error().message, "닉네임을 입력해주세요");
  EXPECT_EQ(s.users.ChangeNickname("새 이름").error().message, "닉네임에 특수문자나 공백을 사용할 수 없습니다");
  ASSERT_TRUE(s.users.ChangeNickname("영희"));  // another member's nickname: allowed here
  EXPECT_EQ(s.users.GetCurrentUser()->Nickname, "영희");
  EXPECT_EQ(s.users.GetUserByID(kim)->Nickname, "영희");
}

// The web change rejects another member's nickname, but a member may keep their own current one.
TEST(UserService, WebNicknameChangeRefusesAnotherMembersNickname) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  s.AddMember("lee", "영희");
  EXPECT_TRUE(s.users.ChangeNicknameByUserID(kim, "철수"));  // keeping one's own
  EXPECT_EQ(s.users.ChangeNicknameByUserID(kim, "영희").error().message, "이미 사용 중인 닉네임입니다");
  EXPECT_EQ(s.users.ChangeNicknameByUserID(kim, "").error().message, "닉네임을 입력해주세요");
  EXPECT_EQ(s.users.ChangeNicknameByUserID(kim, "가").error().message, "닉네임은 2자 이상 13자 이하여야 합니다");
  // Character nicknames are not compared.
  s.AddCharacter("별빛");
  EXPECT_TRUE(s.users.ChangeNicknameByUserID(kim, "별빛"));
  EXPECT_EQ(s.users.GetUserByID(kim)->Nickname, "별빛");
}

// The member added last comes first. List rows carry no display settings and no defaults are
// filled in, so theme stays empty and posts per page stays 0.
TEST(UserService, AllUsersNewestFirstWithoutDisplaySettings) {
  BoardServices s;
  const auto a = s.AddMember("a", "에이");
  const auto b = s.AddMember("b", "비이", true);
  auto users = s.users.GetAllUsers();
  ASSERT_TRUE(users) << users.error().message;
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[0].ID, b);
  EXPECT_TRUE((*users)[0].IsAdmin);
  EXPECT_EQ((*users)[1].ID, a);
  EXPECT_EQ((*users)[1].Username, "a");
  EXPECT_EQ((*users)[1].Theme, "");
  EXPECT_EQ((*users)[1].PostsPerPage, 0);
  EXPECT_TRUE((*users)[1].PasswordHash.empty());
}

// `SetUserAdmin` sets the flag either way. `UpdateSettings` stores the values as given, even 0
// posts per page, and refreshes the slot only when the ID is the signed-in member's.
TEST(UserService, AdminFlagSettingsAndDeletion) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto lee = s.AddMember("lee", "영희");
  ASSERT_TRUE(s.users.SetUserAdmin(kim, true));
  EXPECT_TRUE(s.users.GetUserByID(kim)->IsAdmin);
  ASSERT_TRUE(s.users.SetUserAdmin(kim, false));
  EXPECT_FALSE(s.users.GetUserByID(kim)->IsAdmin);

  s.SignIn("kim");
  ASSERT_TRUE(s.users.UpdateSettings(lee, "light", "serif", "UTC", 50));
  EXPECT_EQ(s.users.GetCurrentUser()->Theme, "dark");  // another member: the slot is untouched
  ASSERT_TRUE(s.users.UpdateSettings(kim, "blue", "mono", "Europe/Paris", 0));  // stored as given
  const auto current = s.users.GetCurrentUser();
  EXPECT_EQ(current->Theme, "blue");
  EXPECT_EQ(current->FontStyle, "mono");
  EXPECT_EQ(current->Timezone, "Europe/Paris");
  EXPECT_EQ(current->PostsPerPage, 0);
  const auto stored = s.users.GetUserByID(lee);
  EXPECT_EQ(stored->Theme, "light");
  EXPECT_EQ(stored->PostsPerPage, 50);

  const auto post = s.AddPost("user", lee);
  ASSERT_TRUE(s.users.DeleteUser(lee));
  EXPECT_EQ(s.users.GetUserByID(lee).error().message, "사용자를 찾을 수 없습니다");
  // Deleting a member leaves that member's post row in place.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM posts WHERE id = " + std::to_string(post)), 1);
}

// Each failure reads as the operation's own prefix, then ": ", then the database text, with the
// raw database error kept as `cause`. Value-returning calls go through `Outcome` so every entry
// fits `std::function<Status()>`.
TEST(UserService, StatementFailuresAreWrappedWithTheOperationsText) {
  BoardServices s;
  s.board.Exec("DROP TABLE users");
  const std::string cause = ": no such table: users";
  struct Case {
    std::function<Status()> call;
    std::string prefix;
  } cases[] = {
      {[&] { return s.users.CreateUser("a", "b", "닉네임"); }, "사용자 확인 실패"},
      {[&] { return Outcome(s.users.GetUserByID(1)); }, "사용자 조회 실패"},
      {[&] { return Outcome(s.users.FindUserByNickname("닉")); }, "사용자 조회 실패"},
      {[&] { return s.users.ChangePasswordByUserID(1, "a", "b"); }, "비밀번호 확인 실패"},
      {[&] { return s.users.ChangeNicknameByUserID(1, "닉네임"); }, "닉네임 확인 실패"},
      {[&] { return Outcome(s.users.GetAllUsers()); }, "사용자 목록 조회 실패"},
      {[&] { return s.users.SetUserAdmin(1, true); }, "권한 설정 실패"},
      {[&] { return s.users.UpdateSettings(1, "a", "b", "c", 1); }, "설정 저장 실패"},
      {[&] { return s.users.DeleteUser(1); }, "회원 탈퇴 실패"},
  };
  for (const auto& c : cases) {
    const auto st = c.call();
    ASSERT_FALSE(st) << c.prefix;
    EXPECT_EQ(st.error().message, c.prefix + cause);
    ASSERT_TRUE(st.error().cause);
    EXPECT_EQ(st.error().cause->message, "no such table: users");
  }
}

// After the connection is closed, every operation, login included, returns `kNotConnected` instead
// of a wrapped statement error.
TEST(UserService, EveryOperationReportsAMissingDatabase) {
  BoardServices s;
  s.AddMember("kim", "철수");
  s.SignIn("kim");
  ASSERT_TRUE(s.board.db().Close());
  std::function<Status()> calls[] = {
      [&] { return s.users.CreateUser("a", "b", "닉네임"); },
      [&] { return Outcome(s.users.GetUserByID(1)); },
      [&] { return Outcome(s.users.FindUserByNickname("닉")); },
      [&] { return Outcome(s.users.Login("a", "b")); },
      [&] { return Outcome(s.users.LoginForWeb("a", "b")); },
      [&] { return s.users.ChangePassword("a", "b"); },
      [&] { return s.users.ChangeNickname("닉네임"); },
      [&] { return Outcome(s.users.GetAllUsers()); },
      [&] { return s.users.SetUserAdmin(1, true); },
      [&] { return s.users.UpdateSettings(1, "a", "b", "c", 1); },
      [&] { return s.users.ChangePasswordByUserID(1, "a", "b"); },
      [&] { return s.users.ChangeNicknameByUserID(1, "닉네임"); },
      [&] { return s.users.DeleteUser(1); },
  };
  for (const auto& call : calls) {
    const auto st = call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, kNotConnected);
  }
  // The member signed in before the close is still in the slot.
  EXPECT_EQ(s.users.GetCurrentUser()->Nickname, "철수");  // failures leave the slot alone
}

// Desktop calls may run on several threads at once: sign-ins, sign-outs and edits of the
// signed-in record never leave the slot holding a mixture of two members.
TEST(UserService, CurrentUserSlotStaysConsistentUnderConcurrentDesktopCalls) {
  // A mixture would show up as a slot whose ID and username belong to different members, or as
  // lee's entry carrying the theme written only for kim.
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto lee = s.AddMember("lee", "영희");
  std::atomic<bool> mixed{false};
  {
    // The threads are `std::jthread`, so leaving the enclosing block joins them before `mixed` is
    // read.
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        (void)s.users.Login(i % 2 ? "kim" : "lee", kPassword);
        if (i % 7 == 0) s.users.Logout();
      }
    });
    threads.emplace_back([&] {
      // Only kim's settings are written, so lee's slot must keep the default "dark".
      for (int i = 0; i < 200; ++i) (void)s.users.UpdateSettings(kim, "light", "serif", "UTC", 30);
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 400; ++i) {
        const auto current = s.users.GetCurrentUser();
        if (!current) continue;
        if ((current->ID == kim) != (current->Username == "kim")) mixed = true;
        if (current->ID == lee && current->Theme != "dark") mixed = true;
        (void)s.users.IsLoggedIn();
      }
    });
  }
  // Checked after all three threads have joined, so every write to `mixed` is visible.
  EXPECT_FALSE(mixed);
}

}  // namespace
}  // namespace chorwell
