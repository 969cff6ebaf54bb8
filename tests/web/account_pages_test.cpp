// A member's own pages over HTTP: the account (nickname, password, leaving) and the
// preferences.
#include <gtest/gtest.h>

#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::Form;
using testing::Member;
using testing::SetCookieLine;
using testing::WebFixture;

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// ErrorBox differs only in its class, so tests check both the kind of notice and its text.
std::string OkBox(const std::string& text) { return "<div class=\"notice-box notice-ok\">" + text + "</div>"; }
std::string ErrorBox(const std::string& text) { return "<div class=\"notice-box notice-error\">" + text + "</div>"; }

// Each page is tried with a GET, a leave request with the right phrase, and a cookie holding a
// made-up user_id. All three must redirect to the login page, so a cookie value alone is not taken
// as a login.
TEST(MemberOwnPages, VisitorsAreSentToTheLoginPage) {
  WebFixture web;
  for (const char* path : {"/account", "/settings"}) {
    for (const auto& res : {web.Get(path), web.PostForm(path, Form({{"action", "delete"}, {"confirmation", "ovmc"}})),
                            web.Get(path, "user_id=forged")}) {
      EXPECT_EQ(res->status, 303) << path;
      EXPECT_EQ(res->get_header_value("Location"), "/login") << path;
    }
  }
}

// On a plain visit the page shows the disabled current nickname, the 2-13 hint, the three password
// fields and the phrase, with no notice.
TEST(AccountPage, ShowsTheThreeForms) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const auto res = web.Get("/account", alice.cookie);
  ASSERT_EQ(res->status, 200);
  const std::string& b = res->body;
  EXPECT_TRUE(Has(b, "<title>계정 관리 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(b, "<input type=\"text\" value=\"앨리스\" disabled>"));
  EXPECT_TRUE(Has(b, "name=\"nickname\" placeholder=\"2~13자\" required"));
  for (const char* field : {"old_password", "new_password", "confirm_password"}) {
    EXPECT_TRUE(Has(b, std::string("name=\"") + field + "\" required")) << field;
  }
  EXPECT_TRUE(Has(b, "\"<b class=\"phrase\">ovmc</b>\""));
  EXPECT_TRUE(Has(b, "name=\"confirmation\" placeholder=\"ovmc\" required"));
  EXPECT_FALSE(Has(b, "class=\"notice-box"));
}

TEST(AccountPage, ChangesTheNicknameAndKeepsShowingTheFormerOneOnThatPage) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  web.AddMember("bob", "밥돌");

  const auto changed = web.PostForm("/account", Form({{"action", "nickname"}, {"nickname", "새앨리스"}}), alice.cookie);
  ASSERT_EQ(changed->status, 200);
  EXPECT_TRUE(Has(changed->body, OkBox("닉네임이 변경되었습니다.")));
  // The answering page still shows the old nickname while the database already holds the new one;
  // the next GET shows the new one.
  EXPECT_TRUE(Has(changed->body, "<input type=\"text\" value=\"앨리스\" disabled>"));
  EXPECT_EQ(web.board.QueryText("SELECT nickname FROM users WHERE username = 'alice'"), "새앨리스");
  EXPECT_TRUE(Has(web.Get("/account", alice.cookie)->body, "value=\"새앨리스\" disabled"));

  // The three refusals are a nickname another member holds, one character, and a space. Each must
  // give its own error and no success notice.
  const struct {
    std::string nickname;
    std::string error;
  } refusals[] = {
      {"밥돌", "이미 사용 중인 닉네임입니다"},
      {"짧", "닉네임은 2자 이상 13자 이하여야 합니다"},
      {"공백 있음", "닉네임에 특수문자나 공백을 사용할 수 없습니다"},
  };
  for (const auto& r : refusals) {
    const auto res = web.PostForm("/account", Form({{"action", "nickname"}, {"nickname", r.nickname}}), alice.cookie);
    EXPECT_TRUE(Has(res->body, ErrorBox(r.error))) << r.nickname;
    EXPECT_FALSE(Has(res->body, "class=\"notice-box notice-ok")) << r.nickname;
  }
  // The refusals leave the earlier change in place.
  EXPECT_EQ(web.board.QueryText("SELECT nickname FROM users WHERE username = 'alice'"), "새앨리스");
}

TEST(AccountPage, ChangesThePasswordOnlyWhenBothNewOnesMatch) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const auto mismatch = web.PostForm(
      "/account",
      Form({{"action", "password"}, {"old_password", "wrong"}, {"new_password", "n1"}, {"confirm_password", "n2"}}),
      alice.cookie);
  // The service is not asked: the wrong old password goes unremarked.
  EXPECT_TRUE(Has(mismatch->body, ErrorBox("새 비밀번호가 일치하지 않습니다.")));

  const auto wrongOld = web.PostForm(
      "/account",
      Form({{"action", "password"}, {"old_password", "wrong"}, {"new_password", "n1"}, {"confirm_password", "n1"}}),
      alice.cookie);
  EXPECT_TRUE(Has(wrongOld->body, ErrorBox("현재 비밀번호가 일치하지 않습니다")));
  // The old password still logs in, so the refused change wrote nothing.
  EXPECT_FALSE(web.Login("alice", "pw1234").empty());

  const auto changed = web.PostForm(
      "/account",
      Form({{"action", "password"}, {"old_password", "pw1234"}, {"new_password", "새비번"}, {"confirm_password", "새비번"}}),
      alice.cookie);
  EXPECT_TRUE(Has(changed->body, OkBox("비밀번호가 변경되었습니다.")));
  // Only the new password logs in now, yet the existing session cookie stays valid.
  EXPECT_TRUE(web.Login("alice", "pw1234").empty());
  EXPECT_FALSE(web.Login("alice", "새비번").empty());
  EXPECT_TRUE(Has(web.Get("/", alice.cookie)->body, "앨리스 님 ▼"));  // still logged in
}

TEST(AccountPage, LeavingNeedsTheExactPhrase) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  // Trailing space, inner space, upper case and empty are all refused, so the comparison is exact.
  for (const char* phrase : {"ovmc ", "ov mc", "OVMC", ""}) {
    const auto res = web.PostForm("/account", Form({{"action", "delete"}, {"confirmation", phrase}}), alice.cookie);
    EXPECT_EQ(res->status, 200) << phrase;
    EXPECT_TRUE(Has(res->body, ErrorBox("탈퇴 확인 문구가 올바르지 않습니다."))) << phrase;
  }
  // An unknown action renders the page with no notice and removes nobody.
  const auto other = web.PostForm("/account", Form({{"action", "rename-everything"}}), alice.cookie);
  EXPECT_EQ(other->status, 200);
  EXPECT_FALSE(Has(other->body, "class=\"notice-box"));
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM users"), 1);

  // The post stays after its author leaves and is shown under a placeholder author name.
  const std::int64_t post = web.AddPost(alice, "남는 글");
  const auto left = web.PostForm("/account", Form({{"action", "delete"}, {"confirmation", "ovmc"}}), alice.cookie);
  EXPECT_EQ(left->status, 303);
  EXPECT_EQ(left->get_header_value("Location"), "/");
  EXPECT_EQ(SetCookieLine(*left, "user_id"), "user_id=; Path=/; Max-Age=0");
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM users"), 0);
  // The old cookie no longer identifies a member once the account is gone.
  const auto after = web.Get("/", alice.cookie);
  EXPECT_FALSE(Has(after->body, "앨리스 님"));
  EXPECT_TRUE(Has(after->body, "href=\"/login\">로그인</a>"));
  EXPECT_TRUE(Has(web.Get("/post/" + std::to_string(post))->body, "[탈퇴한회원]"));
}

// A new member's defaults are dark, the default font, Asia/Seoul and 20 per page.
TEST(SettingsPage, PreselectsTheStoredValues) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const auto res = web.Get("/settings", alice.cookie);
  ASSERT_EQ(res->status, 200);
  const std::string& b = res->body;
  EXPECT_TRUE(Has(b, "<title>설정 - Quorvane Chorwell</title>"));
  for (const char* option :
       {"<option value=\"dark\" selected>다크</option>", "<option value=\"light\">라이트</option>",
        "<option value=\"default\" selected>기본 (Pretendard)</option>", "<option value=\"serif\">세리프</option>",
        "<option value=\"monospace\">고정폭</option>", "<option value=\"Asia/Seoul\" selected>Asia/Seoul (KST)</option>",
        "<option value=\"America/New_York\">America/New_York (EST)</option>",
        "<option value=\"Europe/London\">Europe/London (GMT)</option>", "<option value=\"UTC\">UTC</option>",
        "<option value=\"10\">10개</option>", "<option value=\"20\" selected>20개</option>",
        "<option value=\"30\">30개</option>", "<option value=\"50\">50개</option>"}) {
    EXPECT_TRUE(Has(b, option)) << option;
  }
}

TEST(SettingsPage, SavesTheFourValuesWithPostsPerPageBetweenOneAndAHundred) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  const struct {
    std::string sent;
    std::int64_t stored;
  } cases[] = {{"50", 50}, {"100", 100}, {"1", 1}, {"101", 20}, {"0", 20}, {"-5", 20}, {"열", 20}, {"", 20}};
  for (const auto& c : cases) {
    const auto res = web.PostForm(
        "/settings",
        Form({{"theme", "light"}, {"font_style", "serif"}, {"timezone", "UTC"}, {"posts_per_page", c.sent}}),
        alice.cookie);
    ASSERT_EQ(res->status, 200) << c.sent;
    EXPECT_TRUE(Has(res->body, OkBox("설정이 저장되었습니다."))) << c.sent;
    EXPECT_EQ(web.board.QueryInt("SELECT posts_per_page FROM users WHERE id = " + std::to_string(alice.id)), c.stored)
        << c.sent;
  }
  // The last case sent an empty count, so 20 is selected beside the three other values.
  const auto last = web.Get("/settings", alice.cookie);
  EXPECT_TRUE(Has(last->body, "<option value=\"light\" selected>라이트</option>"));
  EXPECT_TRUE(Has(last->body, "<option value=\"serif\" selected>세리프</option>"));
  EXPECT_TRUE(Has(last->body, "<option value=\"UTC\" selected>UTC</option>"));
  EXPECT_TRUE(Has(last->body, "<option value=\"20\" selected>20개</option>"));

  // Values the form does not offer are stored as sent; the page itself shows the new ones.
  const auto odd = web.PostForm(
      "/settings", Form({{"theme", "neon"}, {"font_style", "serif"}, {"timezone", "Asia/Tokyo"}, {"posts_per_page", "30"}}),
      alice.cookie);
  // The page reflects the new count, and no dark option is selected, since the stored theme is now
  // an unoffered value.
  EXPECT_TRUE(Has(odd->body, "<option value=\"30\" selected>30개</option>"));
  EXPECT_FALSE(Has(odd->body, "<option value=\"dark\" selected>"));
  EXPECT_EQ(web.board.QueryText("SELECT theme || ',' || timezone FROM users WHERE id = " + std::to_string(alice.id)),
            "neon,Asia/Tokyo");
}

// A trigger aborts updates of theme. The database message shows in the error notice, the options
// keep the stored values, and the header still shows the member.
TEST(SettingsPage, AFailedSaveIsShownAndTheMemberStaysLoggedIn) {
  WebFixture web;
  const Member alice = web.AddMember("alice", "앨리스");
  web.board.Exec("CREATE TRIGGER refuse_settings BEFORE UPDATE OF theme ON users "
                 "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END");
  const auto res = web.PostForm(
      "/settings", Form({{"theme", "light"}, {"font_style", "serif"}, {"timezone", "UTC"}, {"posts_per_page", "10"}}),
      alice.cookie);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "<div class=\"notice-box notice-error\">설정 저장 실패: settings are read-only</div>"));
  EXPECT_TRUE(Has(res->body, "<option value=\"dark\" selected>다크</option>"));
  EXPECT_TRUE(Has(res->body, "앨리스 님 ▼"));
}

}  // namespace
}  // namespace chorwell
