// Logging in and out, and registering, over HTTP.
#include <gtest/gtest.h>

#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::Form;
using testing::Member;
using testing::SetCookieFor;
using testing::SetCookieLine;
using testing::WebFixture;

// Substring check used by every page assertion below.
bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

TEST(LoginPage, SameErrorForUnknownUsersAndWrongPasswords) {
  WebFixture web;
  ASSERT_TRUE(web.users.CreateUser("alice", "secret", "앨리스"));
  const auto page = web.Get("/login");
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(Has(page->body, "<title>로그인 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(page->body, "href=\"/register\">회원가입</a>"));
  EXPECT_FALSE(Has(page->body, "로그인 실패"));

  // The three pairs are a wrong password for a real member, an unknown username with the real
  // password, and both fields empty; each must get the same 200 page with the same failure text
  // and no user_id cookie, so the answer never shows whether a username exists.
  for (auto [user, password] : {std::pair{"alice", "wrong"}, std::pair{"nobody", "secret"}, std::pair{"", ""}}) {
    const auto res = web.PostForm("/login", Form({{"username", user}, {"password", password}}));
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(Has(res->body, "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다.")) << user;
    EXPECT_EQ(SetCookieLine(*res, "user_id"), "");
  }
}

TEST(LoginPage, ASuccessfulLoginOpensASession) {
  WebFixture web;
  ASSERT_TRUE(web.users.CreateUser("alice", "secret", "앨리스"));
  const auto res = web.PostForm("/login", Form({{"username", "alice"}, {"password", "secret"}}));
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  const std::string line = SetCookieLine(*res, "user_id");
  // The cookie line starts with "user_id=", eight characters, so this takes the 64 characters
  // after it; the hex check and the full-line comparison together pin the token to exactly 64
  // lowercase hex digits.
  const std::string token = line.substr(8, 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Max-Age=604800 is seven days (7 × 24 × 3600 seconds).
  EXPECT_EQ(line, "user_id=" + token + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax");
  EXPECT_TRUE(Has(web.Get("/", "user_id=" + token)->body, "앨리스 님 ▼"));
  // A web login opens a server-side session only, leaving the user service's own logged-in state
  // unset.
  EXPECT_FALSE(web.users.IsLoggedIn());  // web logins never touch the desktop's member
}

TEST(Logout, EndsTheSessionForEveryMethod) {
  WebFixture web;
  const Member m = web.AddMember("alice", "앨리스");
  const auto out = web.Get("/logout", m.cookie);
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(out->get_header_value("Location"), "/");
  // An empty value with Max-Age=0 makes the browser drop its cookie.
  EXPECT_EQ(SetCookieLine(*out, "user_id"), "user_id=; Path=/; Max-Age=0");
  // The old token no longer resolves, even when a client sends it again.
  EXPECT_FALSE(Has(web.Get("/", m.cookie)->body, "앨리스 님"));
  // A visitor asking for /write is sent to /login, so the old cookie now counts as no session at
  // all.
  EXPECT_EQ(web.Get("/write", m.cookie)->get_header_value("Location"), "/login");

  const Member again = web.AddMember("bob", "밥돌");
  // A POST logs out as well, and its empty form body is enough.
  EXPECT_EQ(web.PostForm("/logout", "", again.cookie)->status, 302);
  EXPECT_FALSE(Has(web.Get("/", again.cookie)->body, "밥돌 님"));
  EXPECT_EQ(web.Get("/logout")->status, 302);  // without a session too
}

TEST(RegisterPage, CreatesMembersWhoThenLogIn) {
  WebFixture web;
  const auto page = web.Get("/register");
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(Has(page->body, "<title>회원가입 - Quorvane Chorwell</title>"));

  const auto created = web.PostForm("/register", Form({{"username", "carol"}, {"password", "pw"}, {"nickname", "캐롤"}}));
  // Registering answers 303 to /login without a session cookie; the Login call after it proves the
  // new account's password works.
  EXPECT_EQ(created->status, 303);
  EXPECT_EQ(created->get_header_value("Location"), "/login");
  EXPECT_EQ(SetCookieLine(*created, "user_id"), "");  // not logged in by registering
  EXPECT_FALSE(web.Login("carol", "pw").empty());

  const auto duplicate =
      web.PostForm("/register", Form({{"username", "carol"}, {"password", "pw"}, {"nickname", "다른이"}}));
  EXPECT_EQ(duplicate->status, 200);
  EXPECT_TRUE(Has(duplicate->body, "이미 존재하는 아이디입니다"));
  const auto badNickname =
      web.PostForm("/register", Form({{"username", "dave"}, {"password", "pw"}, {"nickname", "데 이 브"}}));
  EXPECT_TRUE(Has(badNickname->body, "닉네임에 특수문자나 공백을 사용할 수 없습니다"));

  // A missing field shows the form without an error and creates nothing.
  const auto missing = web.PostForm("/register", Form({{"username", "erin"}, {"password", ""}, {"nickname", "에린"}}));
  EXPECT_EQ(missing->status, 200);
  EXPECT_FALSE(Has(missing->body, "class=\"auth-error\""));
  // The single row is carol: the duplicate username, the spaced nickname and the empty password
  // each added nothing.
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM users"), 1);
}

TEST(RegisterPage, ClosedRegistrationRefusesThePageItself) {
  WebFixture web;
  web.server->SetRegistrationOpen(false);
  // ASSERT_TRUE inside this lambda returns only from the lambda, so a failed request skips the
  // status and body checks for that call alone.
  const auto refused = [](const httplib::Result& res) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "회원가입이 비활성화되어 있습니다.");
  };
  refused(web.Get("/register"));
  refused(web.PostForm("/register", Form({{"username", "x"}, {"password", "y"}, {"nickname", "zz"}})));
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM users"), 0);
  // With registration closed, the login page no longer links to the register page.
  EXPECT_FALSE(Has(web.Get("/login")->body, "/register"));
}

}  // namespace
}  // namespace chorwell
